// The found part of "invalid type: {}, expected {}" and "invalid value: {}, expected {}".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/toml/number.hpp"

namespace dorv_core::config {

// string "text", with quotes, backslashes and control characters escaped.
std::string found_string(std::string_view text);
// integer `-5`; a document integer beyond 64 bits: integer `…` as i128 / as u128.
std::string found_integer(const toml::Integer& n);
std::string found_integer(std::int64_t n);
// floating point `2.0`, `100000000000000000000.0`, `inf`, `NaN`.
std::string found_float(double v);
std::string found_boolean(bool b);
inline constexpr std::string_view kFoundSequence = "sequence";
inline constexpr std::string_view kFoundMap = "map";

}  // namespace dorv_core::config
