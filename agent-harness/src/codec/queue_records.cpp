/*
 * Store readers and encoders for queued proposals, actors and composition budgets. Each one
 * forwards to load_typed or encode_record for its type.
 */
#include "agent-harness/src/codec/queue_records.hpp"

namespace agent_harness::codec {

HarnessResult<Queued> decode_queued(const store::RecordStore& store, const Cid& cid) {
  return load_typed<Queued>(store, cid);
}
HarnessResult<Actor> decode_actor(const store::RecordStore& store, const Cid& cid) {
  return load_typed<Actor>(store, cid);
}
HarnessResult<CompositionBudget> decode_composition_budget(const store::RecordStore& store, const Cid& cid) {
  return load_typed<CompositionBudget>(store, cid);
}

CodecResult<Bytes> encode_queued(const Queued& queued) { return encode_record(queued); }
CodecResult<Bytes> encode_actor(const Actor& actor) { return encode_record(actor); }
// Takes the bare limit and wraps it in a CompositionBudget, so callers never build the record
// themselves.
CodecResult<Bytes> encode_composition_budget(std::uint64_t max_bytes) {
  return encode_record(CompositionBudget{max_bytes});
}

// Uses default field options, as read_proposal does. A failed read returns the reader's error
// unchanged, and the partly filled Actor is dropped.
ReadResult<Actor> read_actor_map(Reader& reader) {
  Actor actor;
  if (auto ok = read_value(reader, actor, FieldOptions{}); !ok) return std::unexpected(std::move(ok.error()));
  return actor;
}

}  // namespace agent_harness::codec
