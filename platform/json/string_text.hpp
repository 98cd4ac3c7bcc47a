// platform/json/string_text — the reader's inner loops over the text of a JSON string: finding
// where a plain run ends and copying text with its simple escapes decoded.
//
// Each loop exists twice: sixteen bytes at a time with SSE2 (every x86-64 processor) and
// thirty-two at a time with AVX2. text() picks, once per process, the widest one the processor
// runs; both stop at the same bytes and produce the same output.
#pragma once

#include <cstddef>

namespace json::string_text {

// Bytes one call of Loops::copy may write at d before it stops for room.
constexpr std::size_t kRoom = 128;

struct Copied {
  const char* p;
  char* d;
};

struct Loops {
  // The first quote, backslash or control byte in [p, end), or end. `ascii` becomes false when
  // a byte before it is not ASCII.
  const char* (*plain_end)(const char* p, const char* end, bool& ascii);
  // Copies the text at p to d: plain bytes as they are, the escapes \" \\ \/ \b \f \n \r \t as
  // the byte they stand for. Stops at the first byte it does not copy (a quote, a control byte,
  // a backslash not followed by one of those letters, or end) or, before a step, when fewer
  // than kRoom bytes remain before `limit`. `ascii` becomes false when a plain byte copied is
  // not ASCII.
  Copied (*copy)(const char* p, const char* end, char* d, char* limit, bool& ascii);
};

// The loops in use: the widest the processor runs, unless a test chose others.
const Loops& text();
// Both sets, for tests; avx2() is null where the processor lacks AVX2.
const Loops& sse2();
const Loops* avx2();
// Makes text() return `loops` from now on (tests run the reader with each set).
void use(const Loops& loops);

}  // namespace json::string_text
