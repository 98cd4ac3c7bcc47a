/*
 * Loops write until the view is empty: EINTR retries the same bytes, a short write drops the
 * written prefix and goes on, and zero bytes written stops.
 */
#include "platform/os/write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace os {

IoResult<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    if (n == 0) return std::unexpected(IoError::own("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace os
