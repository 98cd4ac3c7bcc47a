// Positional encodings (base10, base36, base58): the bytes are one big number written in the
// alphabet's radix, each leading zero byte written as one zero symbol.
#include <array>

#include "content-codec/base_encodings.hpp"

namespace content_codec {

std::string base58btc_encode(ByteView bytes) {
  // Leading zero bytes are counted apart and written as that many first-alphabet symbols, since
  // the number itself loses them.
  std::size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;
  // Little-endian digits in radix 58.
  std::vector<std::uint8_t> digits;
  // One byte needs about log 256 / log 58 ≈ 1.37 radix-58 digits, so 1.38 per byte plus one bounds
  // the digit count.
  digits.reserve(bytes.size() * 138 / 100 + 1);
  for (std::size_t i = zeros; i < bytes.size(); ++i) {
    // Multiplies the number so far by 256 and adds the byte: for {0x01, 0x00} the first pass gives
    // digits [1], the second 1·256 = 256 = 4·58 + 24, so [24, 4].
    std::uint32_t carry = bytes[i];
    for (auto& d : digits) {
      carry += static_cast<std::uint32_t>(d) << 8;
      d = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry > 0) {
      digits.push_back(static_cast<std::uint8_t>(carry % 58));
      carry /= 58;
    }
  }
  std::string out(zeros, kBase58Btc[0]);
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.push_back(kBase58Btc[*it]);
  return out;
}

std::optional<Bytes> radix_decode(std::string_view text, std::string_view alphabet, bool fold_case) {
  std::array<int, 256> value;
  value.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(alphabet[i]);
    value[c] = static_cast<int>(i);
    if (fold_case && c >= 'a' && c <= 'z') value[c - 'a' + 'A'] = static_cast<int>(i);
  }
  const std::uint32_t radix = static_cast<std::uint32_t>(alphabet.size());
  std::size_t zeros = 0;
  while (zeros < text.size() && value[static_cast<std::uint8_t>(text[zeros])] == 0) ++zeros;
  // Little-endian bytes of the number.
  Bytes number;
  number.reserve(text.size());
  for (std::size_t i = zeros; i < text.size(); ++i) {
    const int v = value[static_cast<std::uint8_t>(text[i])];
    // A symbol outside the alphabet refuses the whole text; an empty text yields no bytes rather
    // than a refusal.
    if (v < 0) return std::nullopt;
    std::uint32_t carry = static_cast<std::uint32_t>(v);
    for (auto& b : number) {
      // Computes number·radix + v over little-endian bytes: base10 "256" goes [2], [25], then
      // 25·10 + 6 = 256 as [0, 1], reversed to 01 00.
      carry += static_cast<std::uint32_t>(b) * radix;
      b = static_cast<std::uint8_t>(carry & 0xFF);
      carry >>= 8;
    }
    while (carry > 0) {
      number.push_back(static_cast<std::uint8_t>(carry & 0xFF));
      carry >>= 8;
    }
  }
  Bytes out(zeros, 0);
  out.insert(out.end(), number.rbegin(), number.rend());
  return out;
}

}  // namespace content_codec
