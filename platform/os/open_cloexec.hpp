// Opening files: every descriptor the system opens is close-on-exec, so a child process never
// inherits one. Failures are the operating system's error number.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>

#include "platform/os/unique_fd.hpp"

namespace os {

// open(2) of `path` with `flags` plus O_CLOEXEC. A path holding a NUL byte fails with EINVAL.
std::expected<UniqueFd, int> open_cloexec(const std::string& path, int flags, mode_t mode = 0);

// A close-on-exec duplicate of `fd`, numbered 3 or above.
std::expected<UniqueFd, int> dup_cloexec(int fd);

}  // namespace os
