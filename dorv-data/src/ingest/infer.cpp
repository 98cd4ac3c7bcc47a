#include "dorv-data/src/ingest/infer.hpp"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

namespace dorv_data::ingest {

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool ascii_iequal(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Digits with at most one point and at least one digit, then an optional exponent.
bool decimal_grammar(std::string_view s) {
  std::size_t i = 0, digits = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    if (is_digit(s[i])) {
      ++digits;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i == s.size()) return true;
  if (s[i] != 'e' && s[i] != 'E') return false;
  ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (!is_digit(s[i])) return false;
  return true;
}
}  // namespace

std::optional<std::int64_t> parse_integer(std::string_view cell) {
  std::size_t i = 0;
  bool negative = false;
  if (i < cell.size() && (cell[i] == '+' || cell[i] == '-')) negative = cell[i++] == '-';
  if (i == cell.size()) return std::nullopt;
  if (cell.size() - i <= 18) {  // at most 18 digits always fit
    std::int64_t v = 0;
    for (; i < cell.size(); ++i) {
      if (!is_digit(cell[i])) return std::nullopt;
      v = v * 10 + (cell[i] - '0');
    }
    return negative ? -v : v;
  }
  // Accumulate as a negative number so that the minimum fits.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t v = 0;
  for (; i < cell.size(); ++i) {
    char c = cell[i];
    if (!is_digit(c)) return std::nullopt;
    int d = c - '0';
    if (v < (kMin + d) / 10) return std::nullopt;
    v = v * 10 - d;
  }
  if (!negative) {
    if (v == kMin) return std::nullopt;
    v = -v;
  }
  return v;
}

namespace {
// The cell without its sign, and whether the sign was "-".
std::string_view unsigned_part(std::string_view cell, bool& negative) {
  negative = !cell.empty() && cell[0] == '-';
  if (!cell.empty() && (cell[0] == '+' || cell[0] == '-')) cell.remove_prefix(1);
  return cell;
}
bool special_real(std::string_view body) {
  return ascii_iequal(body, "inf") || ascii_iequal(body, "infinity") || ascii_iequal(body, "nan");
}
}  // namespace

bool is_real(std::string_view cell) {
  bool negative;
  std::string_view body = unsigned_part(cell, negative);
  return decimal_grammar(body) || special_real(body);
}

std::optional<double> parse_real(std::string_view cell) {
  bool negative;
  std::string_view body = unsigned_part(cell, negative);
  double v;
  if (ascii_iequal(body, "inf") || ascii_iequal(body, "infinity")) {
    v = std::numeric_limits<double>::infinity();
  } else if (ascii_iequal(body, "nan")) {
    v = std::numeric_limits<double>::quiet_NaN();
  } else if (!decimal_grammar(body)) {
    return std::nullopt;
  } else {
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (ec == std::errc::result_out_of_range || end != body.data() + body.size()) {
      // Overflow reads as infinity and underflow as zero (or the nearest subnormal), as strtod gives them.
      std::string copy(body);
      v = std::strtod(copy.c_str(), nullptr);
    }
  }
  return negative ? -v : v;
}

}  // namespace dorv_data::ingest
