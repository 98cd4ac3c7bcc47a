/*
 * Writes CBOR item heads in their shortest form, identifiers as tag-42 links over a byte string,
 * and floats always as eight-byte doubles. These are the forms that the canonical check's
 * re-encoding compares input bytes against. The link writer uses the head writer for its
 * byte-string length.
 */
#include "content-codec/cbor_head.hpp"

#include <bit>
#include <cstring>

namespace content_codec {

void append_head(Bytes& out, std::uint8_t major, std::uint64_t arg) {
  const std::uint8_t m = static_cast<std::uint8_t>(major << 5);
  // Example: append_head(out, 0, 500) takes the two-byte branch because 500 > 0xFF and writes 19
  // 01 F4.
  if (arg < 24) {
    out.push_back(static_cast<std::uint8_t>(m | arg));
  } else if (arg <= 0xFF) {
    out.push_back(m | 24);
    out.push_back(static_cast<std::uint8_t>(arg));
  } else if (arg <= 0xFFFF) {
    out.push_back(m | 25);
    out.push_back(static_cast<std::uint8_t>(arg >> 8));
    out.push_back(static_cast<std::uint8_t>(arg));
  } else if (arg <= 0xFFFFFFFFull) {
    out.push_back(m | 26);
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(arg >> s));
  } else {
    out.push_back(m | 27);
    for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(arg >> s));
  }
}

void append_link(Bytes& out, const Cid& cid) {
  out.push_back(0xD8);
  out.push_back(0x2A);
  // The byte string holds a leading 0x00 and then the binary identifier, hence size + 1; for a
  // 36-byte identifier the head is 58 25.
  append_head(out, 2, cid.binary_size() + 1);
  out.push_back(0x00);
  cid.append_binary(out);
}

void append_float(Bytes& out, double value) {
  // The bit pattern is written big-endian with no narrowing to single or half precision, since a
  // single-precision head is refused as not canonical.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  out.push_back(0xFB);
  for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(bits >> s));
}

}  // namespace content_codec
