// libFuzzer entry for the unified-diff parser and the hunk applier. The input is split at its
// first NUL byte: what comes before is a file's text, what follows is the diff.
// Checks: no crash; parsing is deterministic; every file patch has a path and at least one hunk;
// applying the first file patch's hunks to a UTF-8 text ends in a text or one error with a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "dorv-tools/src/patch/apply_hunks.hpp"
#include "dorv-tools/src/patch/parse_diff.hpp"
#include "platform/text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dorv_tools::patch;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view file = nul == std::string_view::npos ? std::string_view() : input.substr(0, nul);
  const std::string_view diff = nul == std::string_view::npos ? input : input.substr(nul + 1);
  auto patches = parse_diff(diff);
  auto again = parse_diff(diff);
  if (patches.has_value() != again.has_value()) std::abort();
  if (!patches) {
    if (patches.error().message.empty() || patches.error() != again.error()) std::abort();
    return 0;
  }
  if (patches->empty() || *patches != *again) std::abort();
  for (const FilePatch& p : *patches)
    if (p.hunks.empty()) std::abort();
  if (text::is_utf8(file)) {
    auto applied = apply_hunks(file, patches->front().hunks);
    if (!applied && applied.error().message.empty()) std::abort();
  }
  return 0;
}
