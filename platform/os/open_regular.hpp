// Opening a file that is to be read only when it is a regular file.
#pragma once

#include <sys/stat.h>

#include <expected>
#include <string>

#include "platform/os/unique_fd.hpp"

namespace os {

struct RegularFile {
  UniqueFd fd;
  struct stat st;  // of the opened descriptor
};

// Opens `path` for reading, close-on-exec, without waiting for a FIFO's writer or taking a
// terminal, and judges what was opened (not what the path named a moment before). The failure
// is its text: the operating system's for a failed open or stat and for a directory, "not a
// regular file" for anything else that is not one.
std::expected<RegularFile, std::string> open_regular(const std::string& path);

}  // namespace os
