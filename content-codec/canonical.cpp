/*
 * Decides whether bytes are canonical DAG-CBOR by decoding them, re-encoding the value and
 * requiring a byte-for-byte match. Identifiers are BLAKE3-256 hashes under codec 0x71 for records
 * or 0x55 for raw material. cid_of_canonical hashes only after the check passes, while
 * seal_canonical and dag_cbor_cid_unchecked hash without checking.
 */
#include "content-codec/canonical.hpp"

#include <algorithm>

#include "content-codec/dag_cbor.hpp"
#include "platform/blake3/blake3.hpp"

namespace content_codec {

namespace {

Cid blake3_cid(std::uint64_t codec, ByteView bytes) {
  return make_blake3_cid(codec, blake3::blake3_256(as_chars(bytes)));
}

}  // namespace

std::expected<void, CodecError> verify_canonical(ByteView bytes) {
  auto value = decode_dag(bytes);
  if (!value) return std::unexpected(CodecError::decode_failed(std::move(value.error())));
  Bytes again;
  // Reserving the input's size lets a matching re-encoding fit in one allocation.
  again.reserve(bytes.size());
  if (auto w = encode_dag_into(again, *value); !w) return std::unexpected(CodecError::encode_failed(std::move(w.error())));
  // Bytes that decode but differ on re-encoding, such as a head wider than needed or unsorted
  // keys, fail here as not canonical.
  if (!std::ranges::equal(again, bytes)) return std::unexpected(CodecError::not_canonical());
  return {};
}

Cid raw_cid(ByteView bytes) { return blake3_cid(kRawCodec, bytes); }

Cid dag_cbor_cid_unchecked(ByteView bytes) { return blake3_cid(kDagCborCodec, bytes); }

std::expected<Cid, CodecError> cid_of_canonical(ByteView bytes) {
  if (auto c = verify_canonical(bytes); !c) return std::unexpected(std::move(c.error()));
  return dag_cbor_cid_unchecked(bytes);
}

SealedCanonical seal_canonical(ByteView bytes) { return {bytes, dag_cbor_cid_unchecked(bytes)}; }

}  // namespace content_codec
