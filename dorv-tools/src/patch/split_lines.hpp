// Splitting a text into lines: a line ends at a line feed, a carriage return directly before it
// goes with it, a last line without a line feed counts when it is not empty, and a text ending
// in a line feed has no empty line after it. A lone carriage return stays in its line.
#pragma once

#include <string_view>
#include <vector>

namespace dorv_tools::patch {

// One line: its text and the line end that followed it ("\r\n", "\n", or "" for a last line
// without a line feed).
struct Line {
  std::string_view text;
  std::string_view end;
};

std::vector<Line> split_lines_with_ends(std::string_view text);
// The texts alone.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace dorv_tools::patch
