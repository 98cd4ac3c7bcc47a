/*
 * Reads one scanned file for the prompt. The file is opened through open_regular and read up to
 * one byte past the budget. If more bytes come back than the budget allows, it returns nothing;
 * otherwise it returns the bytes only when they are valid UTF-8.
 */
#include "dorv-coder/src/prompt/read_workspace_file.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "platform/os/error_text.hpp"
#include "platform/os/open_regular.hpp"
#include "platform/os/read_bounded.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_coder {

std::expected<std::optional<std::string>, CoderError> read_workspace_file(const std::string& path,
                                                                          std::size_t budget) {
  // Every failure goes through this lambda, so the path always appears in printable form via
  // utf8_lossy, whatever its bytes.
  auto fail = [&](std::string_view why) {
    return std::unexpected(CoderError::workspace(fmt::format("read {}: {}", text::utf8_lossy(path), why)));
  };
  auto file = os::open_regular(path);
  if (!file) return fail(file.error());
  // One byte past the budget tells a file that fits from one that does not.
  const std::size_t over = budget == SIZE_MAX ? budget : budget + 1;
  const auto size = static_cast<std::uint64_t>(file->st.st_size);
  // over keeps SIZE_MAX as is, since adding one would wrap it to zero. With budget 16, over is 17:
  // a file reporting 10 bytes reads at most 10, one reporting 100 reads at most 17, and one
  // reporting 0 gets 17 as its bound.
  const std::size_t hint = static_cast<std::size_t>(std::min<std::uint64_t>(size, over));
  auto bytes = os::read_bounded(file->fd.get(), size == 0 ? over : hint, hint);
  if (!bytes) return fail(os::error_text(bytes.error()));
  // The size test comes before the UTF-8 test, so an oversized file is left out rather than
  // failed.
  if (bytes->size() > budget) return std::nullopt;
  if (!text::is_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return std::move(*bytes);
}

}  // namespace dorv_coder
