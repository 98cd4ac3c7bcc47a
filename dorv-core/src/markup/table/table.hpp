// dorv_core::markup::table — rows of text as a pipe table: a header line, a separator line that
// marks each column's alignment, and one line per row, each cell padded to its column's display
// width. Line breaks in cells become blanks, "|" is escaped, and a cell may be cut to a column's
// maximum width with a trailing "…". Rendering cannot fail.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv_core::markup::table {

enum class Alignment { Left, Center, Right };

struct Column {
  std::string header;
  // The largest display width a cell of this column may take; absent means no limit.
  std::optional<std::size_t> max_width;
  Alignment align = Alignment::Left;
};

using Row = std::vector<std::string>;

// The whole table, every line ended by a line feed; empty without columns.
std::string render_table(const std::vector<Column>& columns, const std::vector<Row>& rows);
// A cell as the table shows it: escaped, then cut to `max_width` columns when wider.
std::string prepare_cell(std::string_view cell, std::optional<std::size_t> max_width);
// One table line of prepared cells, without its line feed.
std::string render_row(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths,
                       const std::vector<Alignment>& aligns);

}  // namespace dorv_core::markup::table
