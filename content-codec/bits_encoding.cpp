// Bit-group encodings (RFC 4648 base16, base32 and base64 families, base2, base8): each symbol
// carries a fixed number of bits, most significant first.
#include <array>

#include "content-codec/base_encodings.hpp"

namespace content_codec {

namespace {

std::string bits_encode(ByteView bytes, std::string_view symbols, unsigned bits, bool pad) {
  std::string out;
  out.reserve((bytes.size() * 8 + bits - 1) / bits + 4);
  std::uint32_t acc = 0;
  unsigned held = 0;
  const std::uint32_t mask = (1u << bits) - 1;
  for (std::uint8_t b : bytes) {
    acc = (acc << 8) | b;
    held += 8;
    while (held >= bits) {
      held -= bits;
      out.push_back(symbols[(acc >> held) & mask]);
    }
  }
  if (held > 0) out.push_back(symbols[(acc << (bits - held)) & mask]);
  if (pad) {
    // Groups: 8 symbols of base32 over 5 bytes, 4 symbols of base64 over 3 bytes.
    const std::size_t group = bits == 5 ? 8 : bits == 6 ? 4 : 1;
    while (out.size() % group != 0) out.push_back('=');
  }
  return out;
}

char fold(char c, bool to_lower) {
  if (to_lower && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  if (!to_lower && c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return c;
}

}  // namespace

std::string base32_encode(ByteView bytes) { return bits_encode(bytes, kBase32Lower, 5, false); }
std::string base64_encode(ByteView bytes, bool pad) { return bits_encode(bytes, kBase64, 6, pad); }

std::optional<Bytes> bits_decode(std::string_view text, const BitAlphabet& alphabet, bool padded) {
  std::array<int, 256> value;
  value.fill(-1);
  bool has_lower = false;
  for (std::size_t i = 0; i < alphabet.symbols.size(); ++i) {
    const char c = alphabet.symbols[i];
    value[static_cast<std::uint8_t>(c)] = static_cast<int>(i);
    if (c >= 'a' && c <= 'z') has_lower = true;
  }
  if (padded) {
    // "=" may only close the text.
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  }
  const unsigned bits = alphabet.bits;
  // A trailing partial symbol group must still cover at least one whole byte.
  const std::size_t tail_bits = (text.size() * bits) % 8;
  if (tail_bits >= bits) return std::nullopt;
  Bytes out;
  out.reserve(text.size() * bits / 8);
  std::uint32_t acc = 0;
  unsigned held = 0;
  for (char raw : text) {
    const char c = alphabet.fold_case ? fold(raw, has_lower) : raw;
    const int v = value[static_cast<std::uint8_t>(c)];
    if (v < 0) return std::nullopt;
    acc = (acc << bits) | static_cast<std::uint32_t>(v);
    held += bits;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> held));
    }
    acc &= (1u << held) - 1;
  }
  // The unused low bits of the last symbol must be zero.
  if (acc != 0) return std::nullopt;
  return out;
}

}  // namespace content_codec
