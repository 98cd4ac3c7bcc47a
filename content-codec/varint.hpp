// Multiformats unsigned varints: seven bits a byte, least significant group first, the high bit
// set on every byte but the last, at most ten bytes, shortest form only.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "content-codec/bytes.hpp"

namespace content_codec {

enum class VarintError : std::uint8_t {
  Eof,        // "failed to fill whole buffer"
  Malformed,  // "Failed to decode unsigned varint format"
};
std::string_view varint_error_text(VarintError e);

void append_uvarint(Bytes& out, std::uint64_t value);
std::size_t uvarint_size(std::uint64_t value);

// Reads one varint from the front of `in` and advances `in` past it.
std::expected<std::uint64_t, VarintError> read_uvarint(ByteView& in);

}  // namespace content_codec
