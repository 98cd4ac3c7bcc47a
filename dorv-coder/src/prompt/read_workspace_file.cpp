#include "dorv-coder/src/prompt/read_workspace_file.hpp"

#include <cerrno>
#include <cstdint>

#include <fmt/format.h>

#include "platform/os/error_text.hpp"
#include "platform/os/open_regular.hpp"
#include "platform/os/read_bounded.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_coder {

std::expected<std::string, CoderError> read_workspace_file(const std::string& path, std::size_t unknown_size_limit) {
  auto fail = [&](std::string_view why) {
    return std::unexpected(CoderError::workspace(fmt::format("read {}: {}", text::utf8_lossy(path), why)));
  };
  auto file = os::open_regular(path);
  if (!file) return fail(file.error());
  const auto size = static_cast<std::uint64_t>(file->st.st_size);
  if (size > SIZE_MAX / 2) return fail(os::error_text(ENOMEM));
  const std::size_t limit = size == 0 ? unknown_size_limit : static_cast<std::size_t>(size);
  auto bytes = os::read_bounded(file->fd.get(), limit, static_cast<std::size_t>(size));
  if (!bytes) return fail(os::error_text(bytes.error()));
  if (!text::is_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return std::move(*bytes);
}

}  // namespace dorv_coder
