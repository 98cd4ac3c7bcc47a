// Storing a record under its identifier: encode, check the bytes for canonical form, hash them
// (version 1, codec 0x71, BLAKE3-256) and put them into the store once; the identifier is the
// result. The `put_` routines fail with the store error, the `store_` routines with a harness
// error of kind Storage ("frame storage: " and the store error's text).
#pragma once

#include "agent-frame/src/event/records.hpp"
#include "agent-harness/src/codec/journal_records.hpp"
#include "agent-harness/src/codec/projection_records.hpp"
#include "agent-harness/src/codec/retrieval_records.hpp"
#include "agent-harness/src/store/record_store.hpp"

namespace agent_harness::store {

std::expected<Cid, StoreError> put_journal_node(RecordStore& store, const codec::JournalNode& node);
std::expected<Cid, StoreError> put_retrieval(RecordStore& store, const codec::RetrievalNode& node);
std::expected<Cid, StoreError> put_projection(RecordStore& store, const codec::Projection& projection);

HarnessResult<Cid> store_journal_node(RecordStore& store, const codec::JournalNode& node);
HarnessResult<Cid> store_retrieval(RecordStore& store, const codec::RetrievalNode& node);
HarnessResult<Cid> store_projection(RecordStore& store, const codec::Projection& projection);
HarnessResult<Cid> store_request_record(RecordStore& store, const codec::RequestRecord& record);
HarnessResult<Cid> store_root(RecordStore& store, const agent_frame::event::RootEvent& root);
// The result is the unit id.
HarnessResult<Cid> store_derivation(RecordStore& store, const agent_frame::event::Derivation& derivation);
HarnessResult<Cid> store_packet(RecordStore& store, const agent_frame::event::PacketNode& packet);

}  // namespace agent_harness::store
