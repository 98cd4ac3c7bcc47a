/*
 * Text is checked against the grammar by hand before any conversion. `unsigned_part` removes one
 * sign, and the rest must be a plain decimal, an infinity word or "nan". Plain decimals are
 * converted with std::from_chars; on an out-of-range result the value comes from strtod instead.
 * The sign is applied to the final value.
 */
#include "platform/text/decimal_number.hpp"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/text/ascii_case.hpp"

namespace text {
namespace {

// Only ASCII digits count, so non-ASCII digits are refused.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `s` without its sign, and whether the sign was "-".
std::string_view unsigned_part(std::string_view s, bool& negative) {
  // Only one sign is removed: "--1" leaves "-1", which fails the grammar, and "+" leaves an empty
  // body.
  negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  return s;
}

bool is_infinity(std::string_view s) {
  return equals_ignoring_ascii_case(s, "inf") || equals_ignoring_ascii_case(s, "infinity");
}

// digits [. digits] [e [sign] digits], with at least one digit before the exponent.
bool is_unsigned_decimal(std::string_view s) {
  // `mantissa` counts digits on both sides of the point, so "5." and ".5" pass but "." alone does
  // not.
  std::size_t i = 0, mantissa = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++mantissa;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++mantissa;
  }
  if (mantissa == 0) return false;
  // "1e" and "1e+" have no exponent digits and fail. In "1e3.5" the walk stops at the "." and
  // fails the end check.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (digits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

// `negative` is set but not used, since only the shape of the text matters here.
bool is_decimal_number(std::string_view s) {
  bool negative;
  std::string_view body = unsigned_part(s, negative);
  return is_unsigned_decimal(body) || is_infinity(body) || equals_ignoring_ascii_case(body, "nan");
}

std::optional<double> parse_decimal_number(std::string_view s) {
  bool negative;
  std::string_view body = unsigned_part(s, negative);
  double v;
  if (is_infinity(body)) {
    v = std::numeric_limits<double>::infinity();
  } else if (equals_ignoring_ascii_case(body, "nan")) {
    v = std::numeric_limits<double>::quiet_NaN();
  } else if (!is_unsigned_decimal(body)) {
    return std::nullopt;
  } else {
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    // After result_out_of_range std::from_chars leaves `v` unchanged, so strtod computes it. For
    // example, "1e999" gives infinity and "1e-999" gives 0.
    if (ec == std::errc::result_out_of_range || end != body.data() + body.size()) {
      // Overflow reads as infinity and underflow as zero (or the nearest subnormal), as strtod gives them.
      std::string copy(body);
      v = std::strtod(copy.c_str(), nullptr);
    }
  }
  // Negation comes last, so "-inf" gives negative infinity and "-0" gives -0.0.
  return negative ? -v : v;
}

}  // namespace text
