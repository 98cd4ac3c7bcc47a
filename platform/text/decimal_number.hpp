// platform/text/decimal_number — decimal number texts read as a double.
//
// The grammar: an optional sign (+ or -), then either a decimal number (ASCII digits with at most
// one point and at least one digit: "1", "1.", ".5"; then optionally e or E, an optional sign and
// one or more digits) or inf, infinity or nan in any ASCII letter case. Nothing else: no blanks,
// digit separators, radix prefixes or payloads. The value is the nearest double; a number too
// large reads as infinity and one too small as zero (or the nearest subnormal).
#pragma once

#include <optional>
#include <string_view>

namespace text {

// Whether `s` follows the grammar (its value is not computed).
bool is_decimal_number(std::string_view s);

// The value of `s` by the grammar, or nothing.
std::optional<double> parse_decimal_number(std::string_view s);

}  // namespace text
