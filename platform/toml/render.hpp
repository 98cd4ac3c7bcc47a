// The five-line rendering of an error at a position of a TOML text:
//   TOML parse error at line L, column C
//    |
//  L | <the line>
//    |   ^^^
//  <message>
// Columns count code points from 1; carets count bytes, at least one.
#pragma once

#include <string>
#include <string_view>

#include "platform/toml/value.hpp"

namespace toml {

struct LineColumn {
  std::size_t line = 1;    // from 1
  std::size_t column = 1;  // from 1, in code points
};

LineColumn line_column(std::string_view text, std::size_t offset);

std::string render_at(std::string_view text, Span span, std::string_view message);

}  // namespace toml
