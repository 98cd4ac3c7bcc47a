/*
 * Parses cells by the integer grammar, checking for 64-bit overflow. The real grammar is handed to
 * the shared decimal-number parser.
 */
#include "dorv-data/src/ingest/infer.hpp"

#include <limits>
#include <string>

#include "platform/text/decimal_number.hpp"

namespace dorv_data::ingest {

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::optional<std::int64_t> parse_integer(std::string_view cell) {
  std::size_t i = 0;
  bool negative = false;
  // At most one sign is consumed, so "+-1" fails at the digit check.
  if (i < cell.size() && (cell[i] == '+' || cell[i] == '-')) negative = cell[i++] == '-';
  // A lone sign or an empty cell has no digits and gives nothing.
  if (i == cell.size()) return std::nullopt;
  // The largest 18-digit value, 999,999,999,999,999,999, is below 9,223,372,036,854,775,807, so
  // this path needs no overflow check.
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
    // The check runs before the multiply. Example: for "-9223372036854775808", v is
    // -922337203685477580 before the last digit 8. (kMin + 8) / 10 equals v, so the check passes
    // and v becomes kMin.
    if (v < (kMin + d) / 10) return std::nullopt;
    v = v * 10 - d;
  }
  if (!negative) {
    // "9223372036854775808" also reaches kMin, but its negation does not fit, so it is rejected.
    if (v == kMin) return std::nullopt;
    v = -v;
  }
  return v;
}

bool is_real(std::string_view cell) { return text::is_decimal_number(cell); }

std::optional<double> parse_real(std::string_view cell) { return text::parse_decimal_number(cell); }

}  // namespace dorv_data::ingest
