// Generic canonical DAG-CBOR: bytes to DagValue and DagValue to canonical bytes.
//
// The decoder reads one item with a nesting budget of 256 (every item takes one level, an array
// or a map one more while its content is read) and refuses trailing bytes; it accepts some
// non-canonical forms (wide heads, unsorted keys, single-precision floats) that the canonical
// check then refuses by comparing the re-encoding. The encoder writes the one canonical form.
#pragma once

#include <expected>

#include "content-codec/dag_value.hpp"
#include "content-codec/fault.hpp"

namespace content_codec {

inline constexpr std::uint32_t kDecodeDepth = 256;
// A declared array or map length reserves room for at most this many items ahead of the input.
inline constexpr std::size_t kMaxReserve = 10922;

std::expected<DagValue, Fault> decode_dag(ByteView bytes);

std::expected<Bytes, WriteFault> encode_dag(const DagValue& value);
std::expected<void, WriteFault> encode_dag_into(Bytes& out, const DagValue& value);

}  // namespace content_codec
