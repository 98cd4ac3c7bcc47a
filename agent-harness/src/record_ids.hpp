// Identifiers of records computed without storing them: the DAG-CBOR identifier (version 1,
// BLAKE3-256) of each record's canonical bytes, the same the store assigns when it stores them.
#pragma once

#include "agent-harness/src/codec/journal_records.hpp"
#include "agent-harness/src/codec/projection_records.hpp"
#include "agent-harness/src/harness_error.hpp"

namespace agent_harness {

using content_codec::Cid;

codec::CodecResult<Cid> event_node_cid(const agent_frame::event::EventNode& node);
codec::CodecResult<Cid> journal_node_cid(const codec::JournalNode& node);
codec::CodecResult<Cid> projection_cid(const codec::Projection& projection);
codec::CodecResult<Cid> pins_cid(const codec::Pins& pins);

}  // namespace agent_harness
