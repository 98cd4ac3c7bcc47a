// The canonical check and the identification of record and material bytes.
#pragma once

#include <expected>

#include "content-codec/codec_error.hpp"

namespace content_codec {

// Succeeds exactly when `bytes` are one canonical DAG-CBOR item within the nesting limit:
// Decode when they do not decode, Encode when the value cannot be written, NotCanonical when the
// re-encoding differs.
std::expected<void, CodecError> verify_canonical(ByteView bytes);

// Canonical bytes paired with their DAG-CBOR identifier; the bytes are a view the caller keeps
// alive.
struct SealedCanonical {
  ByteView bytes;
  Cid cid;
};

// The raw identifier of material bytes (codec 0x55). Never fails.
Cid raw_cid(ByteView bytes);
// The DAG-CBOR identifier of bytes that pass verify_canonical; its failure otherwise, unhashed.
std::expected<Cid, CodecError> cid_of_canonical(ByteView bytes);
// Pairs bytes a canonical writer has just produced with their identifier, without checking them.
SealedCanonical seal_canonical(ByteView bytes);
// The DAG-CBOR identifier of bytes, unchecked (what seal_canonical computes).
Cid dag_cbor_cid_unchecked(ByteView bytes);

}  // namespace content_codec
