// The repr of a search hit: Hit(path='{}', line_number={}, line='{}'), the line escaped.
#pragma once

#include <string>

#include "dorv-tools/src/search.hpp"

namespace dorv_tools {

// Tab, carriage return and line feed as \t \r \n; backslash and both quotes preceded by a
// backslash; space to tilde as they are; every other character as \u{hex}.
std::string escape_line(std::string_view line);
std::string hit_repr(const Hit& hit);

}  // namespace dorv_tools
