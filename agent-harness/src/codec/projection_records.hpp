// What went into a provider request: the projection (selected messages and the recipe that
// renders them), the request record that binds the request bytes to it, and the semantic pin
// snapshot that constrains projections. Each is stored as its own canonical record; an `Entry`
// lives only inside a list (of a projection or a catalog).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent-frame/src/event/records.hpp"
#include "agent-harness/src/codec/generic_records.hpp"
#include "agent-harness/src/codec/typed_load.hpp"
#include "content-codec/records/record_table.hpp"

namespace agent_harness::codec {

using agent_frame::event::Span;

// One selected message: the admitted event of the occurrence, the material that holds it (raw),
// its role, and its byte range in that material.
struct Entry {
  Cid event;
  Cid source;
  std::string role;
  Span span;
  friend bool operator==(const Entry&, const Entry&) = default;
};

struct Projection {
  std::uint32_t schema = 1;
  std::string renderer;
  std::string field;
  Cid template_;  // raw: the request body with its `field` member set to []
  std::vector<Entry> entries;
  friend bool operator==(const Projection&, const Projection&) = default;
};

struct RequestRecord {
  std::optional<Cid> composition;  // left out of the map when absent
  Cid projection;
  Cid commitment;  // raw: the exact request bytes
  std::string format;
  friend bool operator==(const RequestRecord&, const RequestRecord&) = default;
};

enum class PinKind : std::uint8_t {
  Objective,
  SelectedTarget,
  ObservedFacts,
  LatestOperator,
  SystemConstraint,
  LiveToolExchange
};

struct Pins {
  std::string objective;
  std::map<PinKind, Cid> entries;  // ordered by kind in memory, by word in the bytes
  friend bool operator==(const Pins&, const Pins&) = default;
};

constexpr auto codec_record(std::type_identity<Entry>) {
  using namespace declare;
  return record<Entry>(field("event", &Entry::event), field("source", &Entry::source, raw_link),
                       field("role", &Entry::role), field("span", &Entry::span));
}

constexpr auto codec_record(std::type_identity<Projection>) {
  using namespace declare;
  using P = Projection;
  return record<P>(field("schema", &P::schema), field("renderer", &P::renderer), field("field", &P::field),
                   field("template", &P::template_, raw_link), field("entries", &P::entries));
}

constexpr auto codec_record(std::type_identity<RequestRecord>) {
  using namespace declare;
  using R = RequestRecord;
  return record<R>(field("composition", &R::composition, omit_when_absent),
                   field("projection", &R::projection), field("commitment", &R::commitment, raw_link),
                   field("format", &R::format));
}

constexpr auto codec_words(std::type_identity<PinKind>) {
  return declare::words<PinKind>("Objective", "SelectedTarget", "ObservedFacts", "LatestOperator",
                                 "SystemConstraint", "LiveToolExchange");
}

constexpr auto codec_record(std::type_identity<Pins>) {
  using namespace declare;
  return record<Pins>(field("objective", &Pins::objective), field("entries", &Pins::entries));
}

// Store readers: verified load, canonical check, typed read, re-encoding and comparison.
HarnessResult<Projection> decode_projection(const store::RecordStore& store, const Cid& cid);
HarnessResult<Pins> decode_pins(const store::RecordStore& store, const Cid& cid);
HarnessResult<RequestRecord> decode_request_record(const store::RecordStore& store, const Cid& cid);

// Write entries: canonical bytes or CodecError Encode.
CodecResult<Bytes> encode_projection(const Projection& projection);
CodecResult<Bytes> encode_pins(const Pins& pins);
CodecResult<Bytes> encode_request_record(const RequestRecord& record);

}  // namespace agent_harness::codec
