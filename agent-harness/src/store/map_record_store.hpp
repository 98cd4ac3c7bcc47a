// A record store held in a map, for tests of the record readers and the store routines. It keeps
// the rules of the session's in-memory store: verified loads re-hash, puts are write-once and
// bounded by the record limit.
#pragma once

#include <map>
#include <string>

#include "agent-harness/src/store/record_store.hpp"
#include "content-codec/canonical.hpp"
#include "content-codec/profile.hpp"

namespace agent_harness::store {

class MapRecordStore : public RecordStore {
 public:
  explicit MapRecordStore(std::uint64_t max_record_bytes = 1 << 20) : limit_(max_record_bytes) {}

  std::expected<Bytes, StoreError> load_record_verified(const Cid& cid) const override {
    auto it = records_.find(cid);
    if (it == records_.end()) return std::unexpected(StoreError::not_found(cid));
    const Cid computed = content_codec::dag_cbor_cid_unchecked(it->second);
    if (!content_codec::check_dag_cbor_cid(cid) || computed != cid) {
      return std::unexpected(
          StoreError::from_codec(content_codec::CodecError::mismatch(cid.to_string(), computed.to_string())));
    }
    return it->second;
  }

  std::expected<void, StoreError> put_record(ByteView bytes, const Cid& cid) override {
    if (bytes.size() > limit_) {
      return std::unexpected(
          StoreError::backend(content_codec::StoreOp::Insert, "record bytes exceed limit " + std::to_string(limit_)));
    }
    auto [it, inserted] = records_.try_emplace(cid, bytes.begin(), bytes.end());
    if (!inserted && !std::ranges::equal(it->second, bytes)) return std::unexpected(StoreError::collision(cid));
    return {};
  }

  // Any bytes under any identifier: for tampered stores.
  void force(const Cid& cid, Bytes bytes) { records_[cid] = std::move(bytes); }
  std::size_t size() const { return records_.size(); }

 private:
  std::uint64_t limit_;
  std::map<Cid, Bytes> records_;
};

}  // namespace agent_harness::store
