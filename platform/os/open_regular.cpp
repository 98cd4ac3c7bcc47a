/*
 * Opens a path read-only and non-blocking, then classifies it by fstat of the opened descriptor,
 * returning the descriptor with its stat only for a regular file.
 */
#include "platform/os/open_regular.hpp"

#include <fcntl.h>

#include <cerrno>

#include "platform/os/error_text.hpp"
#include "platform/os/open_cloexec.hpp"

namespace os {

std::expected<RegularFile, std::string> open_regular(const std::string& path) {
  auto fd = open_cloexec(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return std::unexpected(error_text(fd.error()));
  RegularFile file{std::move(*fd), {}};
  if (::fstat(file.fd.get(), &file.st) != 0) return std::unexpected(error_text(errno));
  if (S_ISDIR(file.st.st_mode)) return std::unexpected(error_text(EISDIR));
  if (!S_ISREG(file.st.st_mode)) return std::unexpected(std::string("not a regular file"));
  return file;
}

}  // namespace os
