// The composition queue: a proposal waiting for adjudication (`Queued`), who proposed it
// (`Actor`, inline in a queued record and stored on its own), and the byte budget a composition
// must respect (`CompositionBudget`). The system only reads these records.
#pragma once

#include <cstdint>
#include <string>

#include "agent-harness/src/codec/generic_records.hpp"
#include "agent-harness/src/codec/proposal_records.hpp"
#include "agent-harness/src/codec/typed_load.hpp"
#include "content-codec/records/record_table.hpp"

namespace agent_harness::codec {

struct Actor {
  std::string model;
  std::string harness;
  friend bool operator==(const Actor&, const Actor&) = default;
};

struct Queued {
  Cid catalog;
  Actor actor;
  Proposal proposal;
  friend bool operator==(const Queued&, const Queued&) = default;
};

struct CompositionBudget {
  std::uint64_t max_bytes = 0;
  friend bool operator==(const CompositionBudget&, const CompositionBudget&) = default;
};

constexpr auto codec_record(std::type_identity<Actor>) {
  using namespace declare;
  return record<Actor>(field("model", &Actor::model), field("harness", &Actor::harness));
}

constexpr auto codec_record(std::type_identity<Queued>) {
  using namespace declare;
  return record<Queued>(field("catalog", &Queued::catalog), field("actor", &Queued::actor),
                        field("proposal", &Queued::proposal));
}

constexpr auto codec_record(std::type_identity<CompositionBudget>) {
  return declare::record<CompositionBudget>(declare::field("max_bytes", &CompositionBudget::max_bytes));
}

HarnessResult<Queued> decode_queued(const store::RecordStore& store, const Cid& cid);
HarnessResult<Actor> decode_actor(const store::RecordStore& store, const Cid& cid);
HarnessResult<CompositionBudget> decode_composition_budget(const store::RecordStore& store, const Cid& cid);
CodecResult<Bytes> encode_queued(const Queued& queued);
CodecResult<Bytes> encode_actor(const Actor& actor);
CodecResult<Bytes> encode_composition_budget(std::uint64_t max_bytes);

// The actor map at the reader's position (nested in a queued record, or a whole record).
ReadResult<Actor> read_actor_map(Reader& reader);

}  // namespace agent_harness::codec
