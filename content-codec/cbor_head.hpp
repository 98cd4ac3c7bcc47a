// CBOR item heads in their shortest form, and the canonical link item.
#pragma once

#include <cstdint>

#include "content-codec/bytes.hpp"
#include "content-codec/cid.hpp"

namespace content_codec {

// Appends the head of major type `major` (0..7) for `arg`: inline below 24, else one, two, four or
// eight big-endian bytes after additional information 24, 25, 26 or 27.
void append_head(Bytes& out, std::uint8_t major, std::uint64_t arg);

// D8 2A, a byte-string head for one more byte than the binary form, 0x00, the binary form.
void append_link(Bytes& out, const Cid& cid);

// FB and the eight big-endian bytes of the value; the caller has checked that it is finite.
void append_float(Bytes& out, double value);

}  // namespace content_codec
