// The frame records: spans, derivation units, roots, event bodies, and the node shape shared by
// events, packets and journal entries.
//
// Every record is a plain value that owns its fields. Nothing is checked when a record is built
// or written: the readers, unit admission and event admission hold the rules. The canonical bytes
// and identities of these records are in encode.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "content-codec/cid.hpp"
#include "content-codec/records/record_table.hpp"

namespace agent_frame::event {

using content_codec::Cid;
using content_codec::CidSet;

// Enumerations without fields; the declaration order is their numbering and the order of their
// word lists in error texts.
enum class Origin : std::uint8_t { Operator, Model, Tool, Historical, Harness };
enum class RootKind : std::uint8_t { OperatorPrompt, UserAction, HarnessEvent };
enum class VerdictClass : std::uint8_t { Answer, Narration, Question };
enum class DerivationOp : std::uint8_t { Concise, Elide, Generate };
enum class Lifecycle : std::uint8_t { Live, Superseded, Withdrawn };
// How a unit's claim would be checked; never written into a record.
enum class VerificationClass : std::uint8_t { Rederive, Ground, GroundAttest };

// The words of each enumeration, in declaration order (also their canonical and JSON forms).
constexpr auto codec_words(std::type_identity<Origin>) {
  return content_codec::records::declare::words<Origin>("operator", "model", "tool", "historical", "harness");
}
constexpr auto codec_words(std::type_identity<RootKind>) {
  return content_codec::records::declare::words<RootKind>("operator_prompt", "user_action", "harness_event");
}
constexpr auto codec_words(std::type_identity<VerdictClass>) {
  return content_codec::records::declare::words<VerdictClass>("answer", "narration", "question");
}
constexpr auto codec_words(std::type_identity<DerivationOp>) {
  return content_codec::records::declare::words<DerivationOp>("concise", "elide", "generate");
}
constexpr auto codec_words(std::type_identity<Lifecycle>) {
  return content_codec::records::declare::words<Lifecycle>("live", "superseded", "withdrawn");
}

template <class E>
constexpr std::span<const std::string_view> words_of() {
  return content_codec::records::words_desc<E>.names;
}
template <class E>
constexpr std::string_view word(E value) {
  return content_codec::records::words_desc<E>.names[static_cast<std::size_t>(value)];
}

// Printed names used in error texts: `Concise`, `Elide`, `Generate`; `Rederive`, `Ground`,
// `GroundAttest`.
std::string_view printed_name(DerivationOp op);
std::string_view printed_name(VerificationClass c);
VerificationClass verification_class(DerivationOp op);

// A half-open byte range [start, end) of a source's bytes.
struct Span {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// The identity of a derivation unit: the five values its unit id covers.
struct Derivation {
  DerivationOp op = DerivationOp::Elide;
  Cid source;  // raw: the whole source material
  Span span;
  Cid elided;  // raw: source[start..end)
  Cid root;    // structured: the root id of the unit's tree
  friend bool operator==(const Derivation&, const Derivation&) = default;
};

// A derivation unit as it travels: its derivation, then two values outside its identity.
struct RawUnit {
  DerivationOp op = DerivationOp::Elide;
  Cid source;
  Span span;
  Cid elided;
  Cid root;
  std::uint32_t depth = 0;
  Lifecycle life = Lifecycle::Live;

  Derivation derivation() const { return {op, source, span, elided, root}; }
  friend bool operator==(const RawUnit&, const RawUnit&) = default;
};

// The root of an event tree, addressing the material that opened it.
struct RootEvent {
  RootKind kind = RootKind::OperatorPrompt;
  Cid content;  // raw
  std::uint64_t seq = 0;
  friend bool operator==(const RootEvent&, const RootEvent&) = default;
};

// What an event is. Verdict and elision carry fields.
struct Observation {
  friend bool operator==(const Observation&, const Observation&) = default;
};
struct Intervention {
  friend bool operator==(const Intervention&, const Intervention&) = default;
};
struct Verdict {
  VerdictClass verdict = VerdictClass::Answer;
  friend bool operator==(const Verdict&, const Verdict&) = default;
};
struct Retrieval {
  friend bool operator==(const Retrieval&, const Retrieval&) = default;
};
struct Elision {
  Cid unit;  // structured: the unit id of the elided unit
  friend bool operator==(const Elision&, const Elision&) = default;
};
using EventKind = std::variant<Observation, Intervention, Verdict, Retrieval, Elision>;


// One event of the frame.
struct EventBody {
  Cid root;  // structured: root id of the event's tree
  Origin origin = Origin::Operator;
  EventKind kind;
  Cid payload;  // raw: the event's material
  std::uint64_t seq = 0;
  CidSet sources;  // event ids this one derives from
  std::uint32_t depth = 0;
  friend bool operator==(const EventBody&, const EventBody&) = default;
};

// The node shape of events, packets and journal entries.
template <class Payload>
struct MerkleNode {
  Payload payload;
  CidSet parents;
  friend bool operator==(const MerkleNode&, const MerkleNode&) = default;
};

// The unit ids a packet groups, in the order given (not sorted, repeats kept).
struct PacketPayload {
  std::vector<Cid> units;
  friend bool operator==(const PacketPayload&, const PacketPayload&) = default;
};

using EventNode = MerkleNode<EventBody>;
using PacketNode = MerkleNode<PacketPayload>;

// ------------------------------------------------------------------ record descriptions
// One description per record drives its canonical writer, its typed reader, its key matcher and
// its JSON form (named records and variants are read from JSON).
// Fields are listed in declaration order; the writer puts the keys in canonical order.

namespace declare = content_codec::records::declare;

constexpr auto codec_record(std::type_identity<Span>) {
  return declare::record<Span>(declare::field("start", &Span::start), declare::field("end", &Span::end)).named("Span");
}
constexpr auto codec_record(std::type_identity<Derivation>) {
  return declare::record<Derivation>(
      declare::field("op", &Derivation::op), declare::field("source", &Derivation::source, declare::raw_link),
      declare::field("span", &Derivation::span), declare::field("elided", &Derivation::elided, declare::raw_link),
      declare::field("root", &Derivation::root));
}
constexpr auto codec_record(std::type_identity<RawUnit>) {
  return declare::record<RawUnit>(
      declare::field("op", &RawUnit::op), declare::field("source", &RawUnit::source, declare::raw_link),
      declare::field("span", &RawUnit::span), declare::field("elided", &RawUnit::elided, declare::raw_link),
      declare::field("root", &RawUnit::root), declare::field("depth", &RawUnit::depth),
      declare::field("life", &RawUnit::life))
      .named("RawUnit");
}
constexpr auto codec_record(std::type_identity<RootEvent>) {
  return declare::record<RootEvent>(declare::field("kind", &RootEvent::kind),
                                    declare::field("content", &RootEvent::content, declare::raw_link),
                                    declare::field("seq", &RootEvent::seq))
      .named("RootEvent");
}
constexpr auto codec_record(std::type_identity<Observation>) { return declare::record<Observation>(); }
constexpr auto codec_record(std::type_identity<Intervention>) { return declare::record<Intervention>(); }
constexpr auto codec_record(std::type_identity<Retrieval>) { return declare::record<Retrieval>(); }
constexpr auto codec_record(std::type_identity<Verdict>) {
  return declare::record<Verdict>(declare::field("verdict", &Verdict::verdict)).named("Verdict");
}
constexpr auto codec_record(std::type_identity<Elision>) {
  return declare::record<Elision>(declare::field("unit", &Elision::unit)).named("Elision");
}
constexpr auto codec_variants(std::type_identity<EventKind>) {
  return declare::variants<EventKind>("observation", "intervention", "verdict", "retrieval", "elision")
      .named("EventKind");
}
inline constexpr std::span<const std::string_view> event_kind_words() {
  return content_codec::records::variants_desc<EventKind>.names;
}
inline std::string_view kind_word(const EventKind& k) { return event_kind_words()[k.index()]; }
constexpr auto codec_record(std::type_identity<EventBody>) {
  return declare::record<EventBody>(
      declare::field("root", &EventBody::root), declare::field("origin", &EventBody::origin),
      declare::field("kind", &EventBody::kind), declare::field("payload", &EventBody::payload, declare::raw_link),
      declare::field("seq", &EventBody::seq), declare::field("sources", &EventBody::sources),
      declare::field("depth", &EventBody::depth))
      .named("EventBody");
}
constexpr auto codec_record(std::type_identity<PacketPayload>) {
  return declare::record<PacketPayload>(declare::field("units", &PacketPayload::units));
}
// A node's keys other than payload and parents are read over; the identity comparison after a
// typed read then refuses the bytes.
template <class Payload>
constexpr auto codec_record(std::type_identity<MerkleNode<Payload>>) {
  using N = MerkleNode<Payload>;
  return declare::record<N>(declare::field("payload", &N::payload), declare::field("parents", &N::parents))
      .skip_unknown_keys()
      .named("MerkleNode");
}

}  // namespace agent_frame::event
