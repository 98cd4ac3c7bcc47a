/*
 * Opens the path close-on-exec, takes the file's size from fstat as a hint, and reads the
 * descriptor to its end with no byte limit.
 */
#include "platform/os/read_file.hpp"

#include "platform/os/open_cloexec.hpp"
#include "platform/os/read_bounded.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>

namespace os {

std::expected<std::string, int> read_file(const std::string& path) {
  auto f = open_cloexec(path, O_RDONLY);
  if (!f) return std::unexpected(f.error());
  struct stat st {};
  if (::fstat(f->get(), &st) != 0) return std::unexpected(errno);
  // A size of zero or less becomes hint 0; the read still goes on to end of file.
  const std::size_t size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  return read_bounded(f->get(), std::numeric_limits<std::size_t>::max(), size);
}

}  // namespace os
