/*
 * Turns each record kind into its content identifier by one shared path: encode the record, derive
 * the identifier from the checked bytes, and put those bytes under it in the record store. The
 * put_ routines return the store error unchanged. The store_ routines run the same path and
 * convert any failure with codec_error_to_harness_error. Encoding and identifier failures are
 * first wrapped by StoreError::from_codec, so both families see one error type.
 */
#include "agent-harness/src/store/store_identify.hpp"

#include "content-codec/canonical.hpp"

namespace agent_harness::store {

namespace {

// Steps shared by every record: encode, canonical check with the identifier of the checked bytes,
// then the write-once put.
template <class T>
std::expected<Cid, StoreError> put_encoded(RecordStore& store, const T& record) {
  auto bytes = codec::encode_record(record);
  if (!bytes) return std::unexpected(StoreError::from_codec(std::move(bytes.error())));
  // The identifier is derived from the exact bytes that will be stored, so equal records always
  // meet under one identifier.
  auto cid = content_codec::cid_of_canonical(*bytes);
  if (!cid) return std::unexpected(StoreError::from_codec(std::move(cid.error())));
  // The put is the last step, so a record that fails to encode or to identify leaves the store
  // untouched; a put the store refuses is passed on with its own kind and text.
  if (auto put = store.put_record(*bytes, *cid); !put) return std::unexpected(std::move(put.error()));
  return *cid;
}

template <class T>
HarnessResult<Cid> store_encoded(RecordStore& store, const T& record) {
  auto cid = put_encoded(store, record);
  // One conversion serves every failure, codec or store; the tests show it displayed after the
  // "frame storage: " prefix.
  if (!cid) return std::unexpected(codec_error_to_harness_error(cid.error()));
  return *cid;
}

}  // namespace

std::expected<Cid, StoreError> put_journal_node(RecordStore& store, const codec::JournalNode& node) {
  return put_encoded(store, node);
}
std::expected<Cid, StoreError> put_retrieval(RecordStore& store, const codec::RetrievalNode& node) {
  return put_encoded(store, node);
}
std::expected<Cid, StoreError> put_projection(RecordStore& store, const codec::Projection& projection) {
  return put_encoded(store, projection);
}

HarnessResult<Cid> store_journal_node(RecordStore& store, const codec::JournalNode& node) {
  return store_encoded(store, node);
}
HarnessResult<Cid> store_retrieval(RecordStore& store, const codec::RetrievalNode& node) {
  return store_encoded(store, node);
}
HarnessResult<Cid> store_projection(RecordStore& store, const codec::Projection& projection) {
  return store_encoded(store, projection);
}
HarnessResult<Cid> store_request_record(RecordStore& store, const codec::RequestRecord& record) {
  return store_encoded(store, record);
}
HarnessResult<Cid> store_root(RecordStore& store, const agent_frame::event::RootEvent& root) {
  return store_encoded(store, root);
}
HarnessResult<Cid> store_derivation(RecordStore& store, const agent_frame::event::Derivation& derivation) {
  return store_encoded(store, derivation);
}
HarnessResult<Cid> store_packet(RecordStore& store, const agent_frame::event::PacketNode& packet) {
  return store_encoded(store, packet);
}

}  // namespace agent_harness::store
