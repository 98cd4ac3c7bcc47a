// What record reading and storing need of a harness store: verified loads and write-once puts of
// canonical records under their identifiers. The session's frame store (directory or in-memory)
// provides both, with these signatures.
#pragma once

#include <expected>

#include "content-codec/bytes.hpp"
#include "content-codec/cid.hpp"
#include "content-codec/codec_error.hpp"

namespace agent_harness::store {

using content_codec::Bytes;
using content_codec::ByteView;
using content_codec::Cid;
using content_codec::StoreError;

class RecordStore {
 public:
  virtual ~RecordStore() = default;

  // The bytes stored under `cid`, returned only when they hash to it: NotFound when nothing is
  // stored, Backend (Get) when the stored file cannot be read, Codec Mismatch when the identifier
  // is outside the record profile or the bytes hash to another one. Changes nothing.
  virtual std::expected<Bytes, StoreError> load_record_verified(const Cid& cid) const = 0;

  // Stores canonical `bytes` under their identifier once: equal bytes already there succeed
  // untouched; other bytes fail (Collision in memory, Backend Insert on disk), and so do bytes
  // over the store's record limit (Backend Insert, "record bytes exceed limit {}").
  virtual std::expected<void, StoreError> put_record(ByteView bytes, const Cid& cid) = 0;
};

}  // namespace agent_harness::store
