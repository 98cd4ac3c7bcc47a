/*
 * Copies the first `count` characters of UTF-8 text by stepping one sequence at a time, each
 * length read from its lead byte.
 */
#include "agent-harness/src/take_chars.hpp"

#include <algorithm>

namespace agent_harness {

namespace {
// Length of the UTF-8 sequence that starts with `lead`.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 4;
}
}  // namespace

std::string take_chars(std::string_view text, std::size_t count) {
  std::string out;
  out.reserve(std::min(count, (text.size() + 3) / 4));
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) {
    // A sequence cut short by the end of the text is taken as far as it goes, so pos never passes
    // text.size().
    std::size_t len = std::min(sequence_length(static_cast<unsigned char>(text[pos])), text.size() - pos);
    out.append(text.substr(pos, len));
    pos += len;
  }
  return out;
}

}  // namespace agent_harness
