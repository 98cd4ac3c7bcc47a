// platform/json/escape — the text of a JSON string's contents, written into room the caller has
// made: the quote and the backslash as \" and \\, \b \t \n \f \r for those bytes, \u00xx (lower-case
// hex) for the other bytes below 0x20, every other byte copied unchanged.
//
// Plain text moves in blocks: thirty-two bytes at a time where the processor has AVX2 (decided
// once, at the first call), sixteen where it has SSE2 (every x86-64 one), one at a time
// otherwise. Every way writes the same bytes.
#pragma once

#include <cstddef>

namespace json::escape {

// The room escaping n bytes may need at the destination: each byte may grow to six, and a block
// may be stored whole past the end of what is written.
constexpr std::size_t room(std::size_t n) { return 6 * n + 32; }

// Writes the text of [p, end) at d (which has room(end - p) bytes) and returns the end of what
// it wrote, choosing the widest blocks the processor offers.
char* write(char* d, const char* p, const char* end);

// The same with one kind of block, so that each can be tested on a processor that has it.
enum class Blocks { bytes, sse2, avx2 };
bool available(Blocks blocks);
char* write(Blocks blocks, char* d, const char* p, const char* end);

}  // namespace json::escape
