/*
 * Turns header texts and rows of cells into a pipe table. render_table first runs every header and
 * cell through prepare_cell, which escapes the text, replaces invalid UTF-8 and cuts it to the
 * column's max_width with an ellipsis. It then sets each column's width to the largest display
 * width seen, never below kMinWidth. Output is the header via render_row, a separator line from
 * separator(), and one render_row line per row, all with the same widths.
 */
#include "dorv-core/src/markup/table/table.hpp"

#include <algorithm>

#include "platform/text/utf8.hpp"
#include "platform/text/width.hpp"

namespace dorv_core::markup::table {

namespace {

// The floor keeps separator() from taking width - 2 or width - 1 below zero, and gives every
// column at least three dashes.
constexpr std::size_t kMinWidth = 3;
constexpr std::string_view kEllipsis = "…";

// Works byte by byte: UTF-8 continuation bytes never equal these ASCII values. "one\ntwo\r"
// becomes "one two ", and each "|" gains a backslash, one extra column.
std::string escape(std::string_view cell) {
  std::string out;
  out.reserve(cell.size());
  for (char c : cell) {
    if (c == '\n' || c == '\r') {
      out += ' ';
    } else if (c == '|') {
      out += "\\|";
    } else {
      out += c;
    }
  }
  return out;
}

// Display width of any bytes: an invalid sequence counts as the replacement character.
std::size_t width_of(std::string_view s) {
  return text::is_utf8(s) ? text::display_width(s) : text::display_width(text::utf8_lossy(s));
}

// The colons count toward the width: Right with width 4 gives "---:", and Center with width 5
// gives ":---:".
std::string separator(std::size_t width, Alignment align) {
  switch (align) {
    case Alignment::Left: return std::string(width, '-');
    case Alignment::Center: return ":" + std::string(width - 2, '-') + ":";
    case Alignment::Right: return std::string(width - 1, '-') + ":";
  }
  return std::string(width, '-');
}

}  // namespace

std::string prepare_cell(std::string_view cell, std::optional<std::size_t> max_width) {
  std::string text = text::is_utf8(cell) ? escape(cell) : escape(text::utf8_lossy(cell));
  // The escaped text is measured, so an escaped "|" counts as two columns.
  if (!max_width || text::display_width(text) <= *max_width) return text;
  // A zero limit gives the empty text, since even the ellipsis takes one column.
  if (*max_width == 0) return {};
  // One column is kept for the ellipsis. For "abcdefgh" with a limit of 5, the budget is 4, giving
  // "abcd…".
  std::size_t budget = *max_width - 1;
  std::size_t used = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t next = i;
    // decode moves next past one character, and negative widths are clamped to 0. For "日本語" with a
    // limit of 4, the budget is 3: 日 uses 2, then 本 would make 4 > 3, so the result is "日…".
    auto w = static_cast<std::size_t>(std::max(0, text::char_width(text::decode(text, next))));
    // Cutting stops at the first character that does not fit, even when a later, narrower one
    // would.
    if (used + w > budget) break;
    used += w;
    i = next;
  }
  // i only ever lands on a character boundary, so the cut never splits a UTF-8 sequence.
  text.resize(i);
  text += kEllipsis;
  return text;
}

std::string render_row(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths,
                       const std::vector<Alignment>& aligns) {
  std::string line = "|";
  for (std::size_t k = 0; k < widths.size(); ++k) {
    // The number of widths decides the column count: missing cells render as empty, and extra
    // cells are ignored.
    std::string_view cell = k < cells.size() ? std::string_view(cells[k]) : std::string_view();
    std::size_t width = width_of(cell);
    // A cell wider than its column gets no padding and overflows instead of being cut.
    std::size_t pad = widths[k] > width ? widths[k] - width : 0;
    Alignment align = k < aligns.size() ? aligns[k] : Alignment::Left;
    // Center puts the smaller half first: a pad of 5 gives 2 spaces before and 3 after.
    std::size_t before = align == Alignment::Right ? pad : align == Alignment::Center ? pad / 2 : 0;
    line += ' ';
    line.append(before, ' ');
    line += cell;
    line.append(pad - before, ' ');
    line += " |";
  }
  return line;
}

std::string render_table(const std::vector<Column>& columns, const std::vector<Row>& rows) {
  if (columns.empty()) return {};
  std::vector<std::size_t> widths;
  std::vector<Alignment> aligns;
  std::vector<std::string> headers;
  for (const Column& c : columns) {
    headers.push_back(prepare_cell(c.header, c.max_width));
    widths.push_back(std::max(kMinWidth, text::display_width(headers.back())));
    aligns.push_back(c.align);
  }
  std::vector<std::vector<std::string>> prepared;
  prepared.reserve(rows.size());
  for (const Row& row : rows) {
    std::vector<std::string> cells;
    for (std::size_t k = 0; k < columns.size(); ++k) {
      // Short rows get empty cells, and cells beyond the last column are dropped.
      cells.push_back(prepare_cell(k < row.size() ? std::string_view(row[k]) : std::string_view(),
                                   columns[k].max_width));
      widths[k] = std::max(widths[k], text::display_width(cells.back()));
    }
    prepared.push_back(std::move(cells));
  }
  // "\n|" ends the header line and opens the separator line.
  std::string out = render_row(headers, widths, aligns) + "\n|";
  for (std::size_t k = 0; k < columns.size(); ++k) out += " " + separator(widths[k], aligns[k]) + " |";
  out += "\n";
  for (const auto& cells : prepared) out += render_row(cells, widths, aligns) + "\n";
  return out;
}

}  // namespace dorv_core::markup::table
