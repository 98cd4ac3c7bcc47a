/*
 * Turns byte offsets into line and column and draws the five-line error excerpt. line_column
 * counts newlines before the offset to get the line, and UTF-8 lead bytes since the last newline
 * to get the column. render_at uses it, cuts out the line that holds the span's start and puts
 * carets under it.
 */
#include "platform/toml/render.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace toml {

LineColumn line_column(std::string_view text, std::size_t offset) {
  // An offset past the end clamps to the end, so a span ending at text.size() still maps to a
  // position.
  offset = std::min(offset, text.size());
  LineColumn lc;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i)
    if (text[i] == '\n') {
      ++lc.line;
      line_start = i + 1;
    }
  for (std::size_t i = line_start; i < offset; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++lc.column;
  return lc;
}

std::string render_at(std::string_view text, Span span, std::string_view message) {
  std::size_t start = std::min(span.start, text.size());
  LineColumn lc = line_column(text, start);
  // Searching from start - 1 keeps a start that sits on a newline byte on the line that newline
  // ends.
  std::size_t line_start = text.rfind('\n', start == 0 ? std::string_view::npos : start - 1);
  line_start = (start == 0 || line_start == std::string_view::npos) ? 0 : line_start + 1;
  if (start > 0 && text[start - 1] == '\n') line_start = start;
  std::size_t line_end = text.find('\n', start);
  if (line_end == std::string_view::npos) line_end = text.size();
  std::string_view line = text.substr(line_start, line_end - line_start);
  // A CRLF line is shown without its carriage return.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string number = std::to_string(lc.line);
  std::string gutter(number.size() + 1, ' ');
  std::size_t col0 = start - line_start;  // bytes before the start on this line
  std::size_t room = line.size() > col0 ? line.size() - col0 : 0;
  // Carets cover the span's bytes but stop at the end of the line. An empty span, or one at the
  // line's end, still gets one caret.
  std::size_t carets = std::max<std::size_t>(1, std::min(span.size(), room));
  // The caret line pads with lc.column spaces: one matches the blank after the bar, and column - 1
  // cover the characters before. Column 1 therefore gives "| ^".
  return fmt::format("TOML parse error at line {}, column {}\n{}|\n{} | {}\n{}|{}{}\n{}\n", lc.line, lc.column,
                     gutter, number, line, gutter, std::string(lc.column, ' '), std::string(carets, '^'), message);
}

}  // namespace toml
