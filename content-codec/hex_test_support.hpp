// Hexadecimal text of bytes for the tests that state encodings byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "content-codec/bytes.hpp"

namespace content_codec::testing {

// Lower-case hexadecimal, two digits a byte, no separators.
inline std::string hex_of(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// The bytes of hexadecimal text in either case; blanks between digits are ignored.
inline Bytes from_hex(std::string_view text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    if (c == ' ') continue;
    const int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

}  // namespace content_codec::testing
