// RFC 9285 base45: three symbols for every two bytes, two for a last single byte.
#include <array>

#include "content-codec/base_encodings.hpp"

namespace content_codec {

std::optional<Bytes> base45_decode(std::string_view text) {
  static constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
  std::array<int, 256> value;
  value.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) value[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<int>(i);
  // A length that leaves one symbol over can encode no byte, so it is refused; two symbols left
  // over encode a last single byte.
  if (text.size() % 3 == 1) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 3 * 2 + 1);
  for (std::size_t i = 0; i < text.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, text.size() - i);
    // Symbols are base-45 digits, least significant first: values 11, 11, 0 give 11 + 11*45 +
    // 0*2025 = 506 = 0x01FA, which yields bytes 01 FA.
    std::uint32_t number = 0;
    std::uint32_t scale = 1;
    for (std::size_t k = 0; k < n; ++k) {
      const int v = value[static_cast<std::uint8_t>(text[i + k])];
      if (v < 0) return std::nullopt;
      number += static_cast<std::uint32_t>(v) * scale;
      scale *= 45;
    }
    if (n == 3) {
      // Three symbols reach up to 45^3-1 = 91124, so values above 0xFFFF are refused; two symbols
      // reach 2024, so values above 0xFF are refused.
      if (number > 0xFFFF) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>(number >> 8));
      out.push_back(static_cast<std::uint8_t>(number));
    } else {
      if (number > 0xFF) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>(number));
    }
  }
  return out;
}

}  // namespace content_codec
