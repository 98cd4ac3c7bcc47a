// Reading a whole file into memory.
//
// The file is opened close-on-exec, read to its end (growing past the size fstat reported if the
// file grows meanwhile) and closed. A failure is the operating system's error number.
#pragma once

#include <expected>
#include <string>

namespace os {

// The whole contents of the file at `path`, or the error number of the open, stat or read that
// failed. A path holding a NUL byte fails with EINVAL.
std::expected<std::string, int> read_file(const std::string& path);

}  // namespace os
