// libFuzzer entry for the chat-completion response decoder and its event-stream parser. Build with
//   clang++ -std=c++23 -fsanitize=fuzzer,address,undefined -I. \
//     dorv-core/src/agentic/openai_sse_response/decode_response_fuzz.cpp \
//     $(ls dorv-core/src/agentic/*/*.cpp dorv-core/src/error/chained_error.cpp \
//          platform/json/*.cpp platform/text/*.cpp | grep -v -e _test -e _fuzz) \
//     -lfmt -lutf8proc -o decode_response_fuzz
// Checks: no crash; decoding is deterministic; an error has a text; a parser fed the body in two
// pieces (split where the first byte says) ends in the same state as one fed it whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dorv-core/src/agentic/openai_sse/sse_parser_fuzz_support.hpp"
#include "dorv-core/src/agentic/openai_sse_response/decode_response.hpp"
#include "platform/text/utf8.hpp"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

using dorv_core::agentic::openai_sse::SseParser;
using dorv_core::agentic::openai_sse::fuzzing::same_state;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  using dorv_core::agentic::openai_sse_response::decode_response;
  dorv_core::agentic::openai_sse::UsageCounts u1, u2;
  auto first = decode_response(body, u1);
  auto second = decode_response(body, u2);
  require(first.has_value() == second.has_value() && u1 == u2);
  if (first) {
    require(*first == *second);
  } else {
    require(!first.error().text().empty() && first.error().text() == second.error().text());
  }
  if (size > 0 && text::is_utf8(body)) {
    std::size_t cut = data[0] % (size + 1);
    SseParser whole, pieces;
    whole.feed(body);
    pieces.feed(body.substr(0, cut));
    pieces.feed(body.substr(cut));
    require(same_state(whole, pieces));
  }
  return 0;
}
