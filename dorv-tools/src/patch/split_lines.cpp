/*
 * Splits a text into lines at each line feed, keeping each line's end apart from its text;
 * split_lines derives the text-only list from that split.
 */
#include "dorv-tools/src/patch/split_lines.hpp"

#include <cstring>

namespace dorv_tools::patch {

std::vector<Line> split_lines_with_ends(std::string_view text) {
  std::vector<Line> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const void* hit = std::memchr(text.data() + pos, '\n', text.size() - pos);
    if (hit == nullptr) {
      // A last line without a line feed gets an empty end; the loop condition means a text ending
      // in a line feed adds no empty line after it.
      out.push_back({text.substr(pos), {}});
      break;
    }
    std::size_t lf = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    std::size_t end = lf;
    // A carriage return right before the line feed moves into the end, so "a\r\n" gives text "a"
    // and end "\r\n".
    if (end > pos && text[end - 1] == '\r') --end;
    out.push_back({text.substr(pos, end - pos), text.substr(end, lf + 1 - end)});
    pos = lf + 1;
  }
  return out;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  for (const Line& l : split_lines_with_ends(text)) out.push_back(l.text);
  return out;
}

}  // namespace dorv_tools::patch
