/*
 * Measures and strips White_Space characters in raw bytes. white_space_at matches the ASCII ones
 * and the UTF-8 forms of the others byte by byte. The trimming functions and first_word step over
 * runs of those matches; at the end they test two- and three-byte forms that end exactly at the
 * current end.
 */
#include "dorv-core/src/common/trim.hpp"

namespace dorv_core {


// Requires i < s.size(); the length checks guard only the bytes after s[i].
std::size_t white_space_at(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  // Space, and tab through carriage return.
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  std::size_t left = s.size() - i;
  // U+0085 and U+00A0.
  if (c == 0xC2 && left >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (left < 3) return 0;
  if (c == 0xE1) return b(1) == 0x9A && b(2) == 0x80 ? 3 : 0;  // U+1680
  if (c == 0xE3) return b(1) == 0x80 && b(2) == 0x80 ? 3 : 0;  // U+3000
  if (c != 0xE2) return 0;
  if (b(1) == 0x80) {
    unsigned char t = b(2);
    // U+2000..U+200A, U+2028, U+2029, U+202F
    return (t >= 0x80 && t <= 0x8A) || t == 0xA8 || t == 0xA9 || t == 0xAF ? 3 : 0;
  }
  return b(1) == 0x81 && b(2) == 0x9F ? 3 : 0;  // U+205F
}

std::string_view first_word(std::string_view s) {
  s = trim_white_space_start(s);
  std::size_t i = 0;
  while (i < s.size() && white_space_at(s, i) == 0) ++i;
  return s.substr(0, i);
}

std::string_view trim_white_space_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = white_space_at(s, i);
    if (n == 0) break;
    i += n;
  }
  return s.substr(i);
}

std::string_view trim_white_space_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    unsigned char last = static_cast<unsigned char>(s[end - 1]);
    if (last < 0x80) {
      if (white_space_at(s, end - 1) == 0) break;
      end -= 1;
    } else if (end >= 2 && white_space_at(s.substr(0, end), end - 2) == 2) {
      end -= 2;
    } else if (end >= 3 && white_space_at(s.substr(0, end), end - 3) == 3) {
      end -= 3;
    } else {
      break;
    }
  }
  return s.substr(0, end);
}

}  // namespace dorv_core
