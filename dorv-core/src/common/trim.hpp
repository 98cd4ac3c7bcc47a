// Trimming by the Unicode White_Space property that is safe on any bytes: it recognises the
// White_Space characters by their UTF-8 forms and stops at anything else, so an invalid sequence
// is never decoded, only kept.
#pragma once

#include <cstddef>
#include <string_view>

namespace dorv_core {

// Length of the White_Space character that starts at s[i], or 0 when another character (or an
// invalid sequence) starts there.
std::size_t white_space_at(std::string_view s, std::size_t i);
// The first maximal run of characters other than White_Space; empty when there is none.
std::string_view first_word(std::string_view s);

std::string_view trim_white_space_start(std::string_view s);
std::string_view trim_white_space_end(std::string_view s);
inline std::string_view trim_white_space(std::string_view s) {
  return trim_white_space_end(trim_white_space_start(s));
}

}  // namespace dorv_core
