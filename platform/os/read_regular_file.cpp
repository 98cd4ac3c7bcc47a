/*
 * Opens the path through the FileSystem seam and checks that the open descriptor is a regular file
 * no larger than the limit. It then reads the file into a buffer that grows to at most limit + 1
 * bytes.
 */
#include "platform/os/read_regular_file.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

namespace os {

IoResult<std::string> read_regular_file(FileSystem& fs, const std::string& path, std::size_t limit) {
  auto fd = fs.open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return std::unexpected(fd.error());
  auto st = fs.fstat(fd->get());
  if (!st) return std::unexpected(st.error());
  // Directories give EISDIR; FIFOs, devices and every other kind of file that is not regular give
  // EINVAL.
  if (!S_ISREG(st->st_mode)) return std::unexpected(IoError::from_errno(S_ISDIR(st->st_mode) ? EISDIR : EINVAL));
  const std::size_t size = static_cast<std::size_t>(st->st_size);
  if (size > limit) return std::unexpected(IoError::from_errno(EFBIG));
  std::string out;
  // One byte past the bound tells a file that grew beyond it from one that ends there.
  out.resize(size + 1 > limit ? limit + 1 : size + 1);
  std::size_t used = 0;
  while (true) {
    if (used == out.size()) {
      // A full buffer already past the limit means the file grew beyond it. For example, with
      // limit 10 and size 4 the buffer grows 5, 10, 11, and filling the 11th byte fails.
      if (out.size() > limit) return std::unexpected(IoError::from_errno(EFBIG));
      out.resize(std::min(limit + 1, out.size() * 2));
    }
    auto n = fs.read(fd->get(), out.data() + used, out.size() - used);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    used += *n;
  }
  if (used > limit) return std::unexpected(IoError::from_errno(EFBIG));
  out.resize(used);
  return out;
}

}  // namespace os
