// libFuzzer entry for the event-stream parser. The body is fed whole to one parser and in pieces
// to another, cut where the input's first bytes say (one piece per byte up to the fourth cut).
// Checks: no crash; the pieces end in the same state as the whole.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "dorv-core/src/agentic/openai_sse/sse_parser.hpp"
#include "dorv-core/src/agentic/openai_sse/sse_parser_fuzz_support.hpp"
#include "platform/text/utf8.hpp"

namespace {

using dorv_core::agentic::openai_sse::SseParser;
using dorv_core::agentic::openai_sse::fuzzing::same_state;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 4, size - 4);
  if (!text::is_utf8(body)) return 0;
  std::vector<std::size_t> cuts;
  for (int i = 0; i < 4; ++i) cuts.push_back(data[i] % (body.size() + 1));
  std::sort(cuts.begin(), cuts.end());
  SseParser whole, pieces;
  whole.feed(body);
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    // Pieces never split a UTF-8 sequence: the parser is fed text.
    while (cut < body.size() && cut > from && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) ++cut;
    if (cut < from) continue;
    pieces.feed(body.substr(from, cut - from));
    from = cut;
  }
  pieces.feed(body.substr(from));
  if (!same_state(whole, pieces)) std::abort();
  return 0;
}
