// platform/text/ascii_case — case folding of the ASCII letters A-Z only; every other byte, UTF-8
// sequences included, stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace text {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `s` with A-Z made a-z.
std::string ascii_lower(std::string_view s);

// Whether `a` and `b` are equal once A-Z are made a-z in both.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace text
