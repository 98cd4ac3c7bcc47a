#include "dorv-coder/src/prompt/read_workspace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include <fmt/format.h>

#include "platform/os/error_text.hpp"
#include "platform/os/open_cloexec.hpp"
#include "platform/os/read_bounded.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_coder {

std::expected<std::string, CoderError> read_workspace_file(const std::string& path, std::size_t unknown_size_limit) {
  auto fail = [&](std::string_view why) {
    return std::unexpected(CoderError::workspace(fmt::format("read {}: {}", text::utf8_lossy(path), why)));
  };
  auto fd = os::open_cloexec(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return fail(os::error_text(fd.error()));
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return fail(os::error_text(errno));
  if (S_ISDIR(st.st_mode)) return fail(os::error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > SIZE_MAX / 2) return fail(os::error_text(ENOMEM));
  const std::size_t limit = size == 0 ? unknown_size_limit : static_cast<std::size_t>(size);
  auto bytes = os::read_bounded(fd->get(), limit, static_cast<std::size_t>(size));
  if (!bytes) return fail(os::error_text(bytes.error()));
  if (!text::is_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return std::move(*bytes);
}

}  // namespace dorv_coder
