/*
 * Opens and duplicates descriptors with close-on-exec set by the same call, so there is no moment
 * at which an exec could inherit them.
 */
#include "platform/os/open_cloexec.hpp"

#include <fcntl.h>

#include <cerrno>

namespace os {

std::expected<UniqueFd, int> open_cloexec(const std::string& path, int flags, mode_t mode) {
  if (path.find('\0') != std::string::npos) return std::unexpected(EINVAL);
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

std::expected<UniqueFd, int> dup_cloexec(int fd) {
  // F_DUPFD_CLOEXEC takes the lowest free number at or above 3, keeping the copy off standard
  // input, output and error.
  int d = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (d < 0) return std::unexpected(errno);
  return UniqueFd(d);
}

}  // namespace os
