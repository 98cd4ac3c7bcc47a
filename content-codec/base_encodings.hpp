// The binary-to-text encodings of the content layer, each a plain function over bytes.
//
// Encoders write the canonical form of their alphabet. Decoders refuse any character outside the
// alphabet and, for the bit-group encodings, a length that leaves a partial group and unused low
// bits that are not zero.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "content-codec/bytes.hpp"

namespace content_codec {

// RFC 4648 base32, lower-case alphabet, no padding (the identifier text form after "b").
std::string base32_encode(ByteView bytes);
// RFC 4648 base64 (standard alphabet), with or without "=" padding.
std::string base64_encode(ByteView bytes, bool pad = true);
// base58 with the Bitcoin alphabet (version-0 identifier texts).
std::string base58btc_encode(ByteView bytes);

// Bit-group alphabets: 2^bits symbols, `bits` in 1..6. Letters are folded to the alphabet's case
// when `fold_case` is set. With `padded`, "=" may complete the last group (and nothing after it);
// without, "=" is refused.
struct BitAlphabet {
  std::string_view symbols;
  unsigned bits;
  bool fold_case;
};
std::optional<Bytes> bits_decode(std::string_view text, const BitAlphabet& alphabet, bool padded);

// Positional radix alphabets (base10, base36, base58): leading zero symbols are leading zero bytes.
std::optional<Bytes> radix_decode(std::string_view text, std::string_view alphabet, bool fold_case);

// RFC 9285 base45.
std::optional<Bytes> base45_decode(std::string_view text);
// base256emoji: one code point from a fixed table per byte.
std::optional<Bytes> base256emoji_decode(std::string_view text);

inline constexpr std::string_view kBase32Lower = "abcdefghijklmnopqrstuvwxyz234567";
inline constexpr std::string_view kBase32HexLower = "0123456789abcdefghijklmnopqrstuv";
inline constexpr std::string_view kZBase32 = "ybndrfg8ejkmcpqxot1uwisza345h769";
inline constexpr std::string_view kBase58Btc = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
inline constexpr std::string_view kBase58Flickr = "123456789abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr std::string_view kBase64Url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace content_codec
