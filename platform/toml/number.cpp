/*
 * Checks whether a token is a TOML integer or float literal, and converts it. An integer's
 * magnitude is built up in unsigned 128-bit arithmetic, skipping underscores, and is then
 * classified by the narrowest fit; Integer's accessors read the magnitude back according to that
 * fit. Floats lose their underscores and are read with strtod_l in the C locale, so the process
 * locale cannot change the decimal point. float_display lays out shortest round-trip scientific
 * digits as plain decimal.
 */
#include "platform/toml/number.hpp"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include <fmt/format.h>

namespace toml {
namespace {

using u128 = unsigned __int128;
constexpr u128 kI64Max = u128(INT64_MAX);
constexpr u128 kU64Max = u128(UINT64_MAX);
constexpr u128 kI128Max = ~u128(0) >> 1;

// Returns -1 for any character that is not a hex digit, which convert_integer uses to skip
// underscores; the radix is not checked here, so the literal must already be validated.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits with single underscores between them, each digit accepted by ok.
template <class Ok>
bool digits_with_underscores(std::string_view s, Ok ok) {
  // Both ends must be accepted digits, so an underscore is never first or last, and s[i - 1] and
  // s[i + 1] are in range for every underscore.
  if (s.empty() || !ok(s.front()) || !ok(s.back())) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_') {
      // Doubled underscores fail: in "1__2" the first '_' is followed by another '_'.
      if (!ok(s[i - 1]) || !ok(s[i + 1])) return false;
    } else if (!ok(s[i])) {
      return false;
    }
  }
  return true;
}

bool is_decimal_literal(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  // Runs after the sign is removed: "0" and "-0" pass, while "01" and "+00" fail.
  if (s.size() > 1 && s[0] == '0') return false;
  return digits_with_underscores(s, is_digit);
}

}  // namespace

bool is_integer_literal(std::string_view s) {
  // Prefixed forms take no sign: in "+0x1", s[0] is '+', so the token falls through to the decimal
  // check and fails.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
    std::string_view d = s.substr(2);
    if (s[1] == 'x')
      return digits_with_underscores(d, [](char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
    if (s[1] == 'o') return digits_with_underscores(d, [](char c) { return c >= '0' && c <= '7'; });
    return digits_with_underscores(d, [](char c) { return c == '0' || c == '1'; });
  }
  return is_decimal_literal(s);
}

bool is_float_literal(std::string_view s) {
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  // inf and nan are accepted only in lowercase, with an optional sign.
  if (body == "inf" || body == "nan") return true;
  std::size_t e = s.find_first_of("eE");
  std::string_view mantissa = s.substr(0, e);
  std::size_t dot = mantissa.find('.');
  // A float needs a fraction or an exponent; a bare "12" is left to the integer check.
  if (dot == std::string_view::npos && e == std::string_view::npos) return false;
  // The integer part follows the decimal rules, so "01.5" fails and so does ".5", whose integer
  // part is empty.
  if (!is_decimal_literal(mantissa.substr(0, dot))) return false;
  // The fraction must be non-empty, so "1." fails.
  if (dot != std::string_view::npos && !digits_with_underscores(mantissa.substr(dot + 1), is_digit)) return false;
  if (e != std::string_view::npos) {
    std::string_view ex = s.substr(e + 1);
    if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) ex.remove_prefix(1);
    if (!digits_with_underscores(ex, is_digit)) return false;
  }
  return true;
}

std::int64_t Integer::as_i64() const {
  // A magnitude of 2^63 cannot be negated as int64, so INT64_MIN is returned directly.
  if (negative) return magnitude == kI64Max + 1 ? INT64_MIN : -std::int64_t(magnitude);
  return std::int64_t(magnitude);
}

std::uint64_t Integer::as_u64() const { return std::uint64_t(magnitude); }

double Integer::as_double() const {
  // Values above INT64_MAX would wrap in as_i64, so U64 is converted from the unsigned value.
  if (fit == IntegerFit::U64) return double(std::uint64_t(magnitude));
  return double(as_i64());
}

std::string Integer::decimal() const {
  if (magnitude == 0) return "0";
  // 48 bytes hold the 39 digits of the largest 128-bit value plus a sign.
  char buf[48];
  char* p = buf + sizeof buf;
  u128 m = magnitude;
  while (m) {
    *--p = char('0' + int(m % 10));
    m /= 10;
  }
  if (negative) *--p = '-';
  return std::string(p, buf + sizeof buf);
}

Integer convert_integer(std::string_view s) {
  Integer out;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) out.negative = s[i++] == '-';
  unsigned radix = 10;
  // The size test requires at least one character after the prefix.
  if (s.size() - i > 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'o' || s[i + 1] == 'b')) {
    radix = s[i + 1] == 'x' ? 16 : s[i + 1] == 'o' ? 8 : 2;
    i += 2;
  }
  u128 m = 0;
  for (; i < s.size(); ++i) {
    int d = digit_value(s[i]);
    if (d < 0) continue;  // underscores
    // Tests before multiplying whether m * radix + d would exceed the 128-bit maximum, so the
    // accumulator never wraps.
    if (m > (~u128(0) - u128(d)) / radix) {
      out.fit = IntegerFit::Overflow;
      return out;
    }
    m = m * radix + u128(d);
  }
  out.magnitude = m;
  // "-0" becomes non-negative zero, so decimal() prints "0".
  if (m == 0) out.negative = false;
  if (out.negative) {
    // The negative range reaches one further: "-9223372036854775808" has magnitude kI64Max + 1 and
    // still fits I64.
    if (m <= kI64Max + 1) out.fit = IntegerFit::I64;
    else if (m <= kI128Max + 1) out.fit = IntegerFit::I128;
    else out.fit = IntegerFit::Overflow;
  } else {
    if (m <= kI64Max) out.fit = IntegerFit::I64;
    else if (m <= kU64Max) out.fit = IntegerFit::U64;
    else if (m <= kI128Max) out.fit = IntegerFit::I128;
    else out.fit = IntegerFit::U128;
  }
  return out;
}

std::optional<double> convert_float(std::string_view s) {
  std::string clean;
  clean.reserve(s.size());
  for (char c : s)
    if (c != '_') clean += c;
  // After the sign, a valid literal has no other letters besides e and E, so a substring search is
  // enough; clean[0] is the sign when one is written.
  bool spelled_inf = clean.find("inf") != std::string::npos;
  if (spelled_inf) return clean[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  if (clean.find("nan") != std::string::npos) return clean[0] == '-' ? -std::nan("") : std::nan("");
  // The C locale object is created once, on the first call, and reused after that.
  static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
  double v = strtod_l(clean.c_str(), nullptr, c_locale);
  // Written infinities returned earlier, so an infinity here means finite text beyond the double
  // range.
  if (std::isinf(v)) return std::nullopt;
  return v;
}

std::string float_display(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Shortest round-trip digits in scientific form, then laid out plainly.
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that round-trip: 1234.5 becomes
  // "1.2345e+03".
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  bool neg = sci[0] == '-';
  if (neg) sci.erase(0, 1);
  auto e = sci.find('e');
  int exp = std::stoi(sci.substr(e + 1));
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  std::string out;
  // Worked examples: "1.2345e+03" gives digits "12345" and point 4, so "1234.5"; "5e-02" gives
  // point -1, so "0.05"; "1e+02" gives point 3, so "100.0".
  int point = exp + 1;  // digits before the decimal point
  if (point <= 0) {
    out = "0." + std::string(std::size_t(-point), '0') + digits;
  } else if (std::size_t(point) >= digits.size()) {
    out = digits + std::string(std::size_t(point) - digits.size(), '0') + ".0";
  } else {
    out = digits.substr(0, std::size_t(point)) + "." + digits.substr(std::size_t(point));
  }
  if (digits == "0") out = "0.0";
  return neg ? "-" + out : out;
}

}  // namespace toml
