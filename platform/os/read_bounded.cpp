#include "platform/os/read_bounded.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>

namespace os {

namespace {

// Grows `out` to `size` bytes; false when the memory cannot be had.
bool grow(std::string& out, std::size_t size) {
  try {
    out.resize(size);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

}  // namespace

std::expected<std::string, int> read_bounded(int fd, std::size_t limit, std::size_t size_hint) {
  std::string out;
  std::size_t used = 0;
  // One byte past the hint, so a file of exactly that size ends with one short read.
  if (!grow(out, std::min(limit, std::max<std::size_t>(size_hint, 4095) + 1))) return std::unexpected(ENOMEM);
  while (used < limit) {
    if (used == out.size() && !grow(out, std::min(limit, out.size() * 2))) return std::unexpected(ENOMEM);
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
