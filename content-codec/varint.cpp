#include "content-codec/varint.hpp"

namespace content_codec {

std::string_view varint_error_text(VarintError e) {
  return e == VarintError::Eof ? "failed to fill whole buffer" : "Failed to decode unsigned varint format";
}

void append_uvarint(Bytes& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

std::size_t uvarint_size(std::uint64_t value) {
  std::size_t n = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++n;
  }
  return n;
}

std::expected<std::uint64_t, VarintError> read_uvarint(ByteView& in) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 10; ++i) {
    if (i >= in.size()) return std::unexpected(VarintError::Eof);
    const std::uint8_t b = in[i];
    // The tenth byte may carry only the 64th bit.
    if (i == 9 && b > 0x01) return std::unexpected(VarintError::Malformed);
    value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) {
      // A zero last byte after a first one is a longer form than needed.
      if (b == 0 && i > 0) return std::unexpected(VarintError::Malformed);
      in = in.subspan(i + 1);
      return value;
    }
  }
  return std::unexpected(VarintError::Malformed);
}

}  // namespace content_codec
