// Per-column type inference over CSV cells.
//
// Integer: optional sign, then one or more ASCII digits, fitting a signed 64-bit integer (leading
// zeros accepted; no blanks, separators, radix prefixes or exponent).
// Real: optional sign, then a decimal number (digits with at most one point, at least one digit,
// optional exponent e/E with optional sign and digits) or inf / infinity / nan in any letter case.
// Too large for a double reads as infinity.
// An empty cell (zero bytes) is NULL and decides nothing; a column with no value is integer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "dorv-data/src/dtype.hpp"

namespace dorv_data {

namespace ingest {
// The cell's value by the integer grammar, or nothing.
std::optional<std::int64_t> parse_integer(std::string_view cell);
// Whether the cell follows the real grammar (its value is not computed).
bool is_real(std::string_view cell);
// The cell's value by the real grammar, or nothing.
std::optional<double> parse_real(std::string_view cell);
}  // namespace ingest

struct ColumnStats {
  std::uint64_t null_count = 0;
  bool could_be_integer = true;
  bool could_be_real = true;

  // Accounts for one cell.
  void observe(std::string_view cell) {
    if (cell.empty()) {
      ++null_count;
      return;
    }
    if (could_be_integer && ingest::parse_integer(cell)) return;  // an integer is also a real
    could_be_integer = false;
    if (could_be_real && !ingest::is_real(cell)) could_be_real = false;
  }
  Dtype dtype() const { return could_be_integer ? Dtype::integer : could_be_real ? Dtype::real : Dtype::text; }
};

}  // namespace dorv_data
