// Dtype: the inferred type of a column, with its SQL type word and its lower-case name.
#pragma once

#include <cstdint>
#include <string_view>

namespace dorv_data {

enum class Dtype : std::uint8_t { integer, real, text };

constexpr std::string_view dtype_name(Dtype d) {  // "integer", "real", "text"
  constexpr std::string_view names[] = {"integer", "real", "text"};
  return names[static_cast<std::size_t>(d)];
}
constexpr std::string_view dtype_sql(Dtype d) {  // "INTEGER", "REAL", "TEXT"
  constexpr std::string_view words[] = {"INTEGER", "REAL", "TEXT"};
  return words[static_cast<std::size_t>(d)];
}

}  // namespace dorv_data
