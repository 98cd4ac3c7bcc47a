#include "platform/os/read_bounded.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>

namespace os {

std::expected<std::string, int> read_bounded(int fd, std::size_t limit, std::size_t size_hint) {
  std::string out;
  int failure = 0;
  bool at_end = false;
  // One byte past the hint, so a file of exactly that size ends with one short read.
  std::size_t want = std::min(limit, std::max<std::size_t>(size_hint, 4095) + 1);
  while (!at_end && failure == 0 && out.size() < limit) {
    const std::size_t have = out.size();
    try {
      // The new bytes are filled by read() only, never zeroed first. The room is `want` itself:
      // this standard library hands the callback the capacity it allocated, which may be more.
      out.resize_and_overwrite(want, [&](char* buf, std::size_t) {
        std::size_t used = have;
        while (used < want) {
          const ssize_t n = ::read(fd, buf + used, want - used);
          if (n < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
          }
          if (n == 0) {
            at_end = true;
            break;
          }
          used += static_cast<std::size_t>(n);
        }
        return used;
      });
    } catch (const std::bad_alloc&) {
      return std::unexpected(ENOMEM);
    } catch (const std::length_error&) {
      return std::unexpected(ENOMEM);
    }
    want = std::min(limit, want > limit / 2 ? limit : want * 2);
  }
  if (failure != 0) return std::unexpected(failure);
  return out;
}

}  // namespace os
