#include "platform/os/read_bounded.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace os {

std::expected<std::string, int> read_bounded(int fd, std::size_t limit, std::size_t size_hint) {
  std::string out;
  std::size_t used = 0;
  // One byte past the hint, so a file of exactly that size ends with one short read.
  out.resize(std::min(limit, std::max<std::size_t>(size_hint + 1, 4096)));
  while (used < limit) {
    if (used == out.size()) out.resize(std::min(limit, out.size() * 2));
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  return out;
}

}  // namespace os
