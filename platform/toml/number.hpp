// Conversion of TOML number literals, which the document keeps as written. Integers are
// classified by the narrowest of signed 64, unsigned 64, signed 128 and unsigned 128 bits
// that holds them; conversion is linear in the literal's length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace toml {

enum class IntegerFit : std::uint8_t { I64, U64, I128, U128, Overflow };

struct Integer {
  IntegerFit fit = IntegerFit::I64;
  bool negative = false;
  unsigned __int128 magnitude = 0;  // meaningful unless fit is Overflow

  std::int64_t as_i64() const;   // fit == I64
  std::uint64_t as_u64() const;  // fit == U64, or I64 and not negative
  double as_double() const;      // fit == I64 or U64
  // The number in decimal, with "-" when negative (fit != Overflow).
  std::string decimal() const;
};

// Whether a token is a TOML 1.0 integer literal: decimal without leading zeros, or 0x, 0o,
// 0b; underscores only between digits.
bool is_integer_literal(std::string_view token);
// Whether a token is a TOML 1.0 float literal (fraction and/or exponent, inf, nan).
bool is_float_literal(std::string_view token);

// `literal` is a well-formed TOML integer (sign, 0x/0o/0b prefix, underscores).
Integer convert_integer(std::string_view literal);

// `literal` is a well-formed TOML float. Returns no value when the written value is finite
// but beyond the double range; infinities and NaN written as such are accepted.
std::optional<double> convert_float(std::string_view literal);

// The float in plain decimal notation with the fewest digits that read back to it, ".0"
// appended to a finite number without "."; inf, -inf and NaN for the others.
std::string float_display(double v);

}  // namespace toml
