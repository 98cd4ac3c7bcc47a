#include "platform/os/read_file.hpp"

#include "platform/os/open_cloexec.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace os {

std::expected<std::string, int> read_file(const std::string& path) {
  auto f = open_cloexec(path, O_RDONLY);
  if (!f) return std::unexpected(f.error());
  struct stat st {};
  if (::fstat(f->get(), &st) != 0) return std::unexpected(errno);
  std::string out;
  // One byte more than the size, so that a file that did not grow is read to its end in one round.
  std::size_t want = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096;
  bool at_end = false;
  int failure = 0;
  while (!at_end && failure == 0) {
    const std::size_t have = out.size();
    // The new bytes are filled by read() only, never zeroed first.
    out.resize_and_overwrite(want, [&](char* buf, std::size_t) {
      std::size_t used = have;
      while (used < want) {
        ssize_t n = ::read(f->get(), buf + used, want - used);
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
    want *= 2;
  }
  if (failure != 0) return std::unexpected(failure);
  return out;
}

}  // namespace os
