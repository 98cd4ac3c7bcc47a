#include "platform/os/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace os {

std::string error_text(int number) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in `buf`.
  const char* text = strerror_r(number, buf, sizeof buf);
  return fmt::format("{} (os error {})", text, number);
}

namespace {
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};
}  // namespace

std::expected<std::string, int> read_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::unexpected(EINVAL);
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return std::unexpected(errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return std::unexpected(errno);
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
        ssize_t n = ::read(f.fd, buf + used, want - used);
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
