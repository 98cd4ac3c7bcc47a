// Admission of frame events into a session, and the checks that tie an event or a unit to its
// journal position when a record names it.
#include <fmt/format.h>

#include "agent-frame/src/event/admission.hpp"
#include "agent-frame/src/event/encode.hpp"
#include "agent-frame/src/event/units.hpp"
#include "agent-harness/src/codec/frame_record_readers.hpp"
#include "agent-harness/src/codec/typed_load.hpp"
#include "agent-harness/src/session/session.hpp"
#include "agent-harness/src/integrity_errors.hpp"
#include "agent-harness/src/store/store_identify.hpp"
#include "content-codec/canonical.hpp"

namespace agent_harness::session {

namespace ev = agent_frame::event;

namespace {

// Frame rule violations become integrity errors carrying the formatted frame message.
HarnessError event_error(const ev::EventError& e) { return HarnessError::integrity(e.fmt()); }

}  // namespace

ev::Resolver admitted_resolver(const EventMap& events) {
  // The resolver holds a reference to the map, so the map must outlive it; the pointers it returns
  // point into the map.
  return [&events](const Cid& id) -> const EventNode* {
    auto it = events.find(id);
    return it == events.end() ? nullptr : &it->second;
  };
}

HarnessResult<Cid> Session::admit_event(Origin origin, const ev::EventKind& kind, content_codec::ByteView payload,
                                        CidSet parents, CidSet sources, std::uint32_t depth) {
  // The payload is stored before any check, so a later failure still leaves it in the store.
  auto payload_id = store.put_source(payload);
  if (!payload_id) return std::unexpected(payload_id.error());

  Cid root = active_root;
  // A retrieval or elision takes the root of the first source in set order; an operator
  // observation gets a new OperatorPrompt root for its own payload at node_count; every other
  // event keeps active_root.
  if (std::holds_alternative<ev::Retrieval>(kind) || std::holds_alternative<ev::Elision>(kind)) {
    auto it = sources.empty() ? events.end() : events.find(*sources.begin());
    if (it == events.end()) return std::unexpected(HarnessError::integrity("derived source is absent"));
    root = it->second.payload.root;
  } else if (std::holds_alternative<ev::Observation>(kind) && origin == Origin::Operator) {
    auto r = store::store_root(store, ev::RootEvent{ev::RootKind::OperatorPrompt, *payload_id, node_count});
    if (!r) return std::unexpected(r.error());
    root = *r;
  }

  // The event takes node_count as its sequence number, and admit_frame_event checks it against its
  // parents among the admitted events.
  ev::EventBody body{root, origin, kind, *payload_id, node_count, std::move(sources), depth};
  if (auto r = ev::admit_frame_event(body, parents, admitted_resolver(events)); !r)
    return std::unexpected(event_error(r.error()));
  // The node is not added to events here; only its identifier is returned, and insertion happens
  // when its journal record is verified.
  EventNode node{std::move(body), std::move(parents)};
  auto bytes = ev::encode_event(node);
  if (!bytes) return std::unexpected(codec_error_to_harness_error(bytes.error()));
  // The identifier is computed from the canonical bytes, so two identical event bodies get the
  // same identifier.
  auto id = content_codec::cid_of_canonical(*bytes);
  if (!id) return std::unexpected(codec_error_to_harness_error(id.error()));
  if (auto r = store.put_record(*bytes, *id); !r) return std::unexpected(codec_error_to_harness_error(r.error()));
  return *id;
}

HarnessResult<EventNode> Session::check_event_position(const Cid& id) const {
  auto node = codec::decode_event(store, id);
  // A decoding failure is returned unchanged.
  if (!node) return node;
  const ev::EventBody& body = node->payload;
  if (auto r = ev::admit_frame_event(body, node->parents, admitted_resolver(events)); !r)
    return std::unexpected(event_error(r.error()));
  // The event must occupy the next journal position, that is, its sequence number must equal
  // node_count.
  if (body.seq != node_count)
    return std::unexpected(HarnessError::integrity("event occurrence differs from its journal position"));
  auto root = codec::decode_root(store, body.root);
  if (!root) return std::unexpected(root.error());
  // The root's content and the event's payload must both be retrievable, not merely named.
  if (auto r = store.get_source(root->content); !r) return std::unexpected(r.error());
  if (auto r = store.get_source(body.payload); !r) return std::unexpected(r.error());

  const bool observation = std::holds_alternative<ev::Observation>(body.kind);
  if (observation && body.origin == Origin::Operator) {
    // An operator observation must name exactly the root admit_event would mint for it:
    // OperatorPrompt kind, its own payload and its own sequence number.
    if (!(root->kind == ev::RootKind::OperatorPrompt && root->content == body.payload && root->seq == body.seq))
      return std::unexpected(HarnessError::integrity("operator event root differs from its occurrence"));
  } else if (observation || std::holds_alternative<ev::Intervention>(body.kind) ||
             std::holds_alternative<ev::Verdict>(body.kind)) {
    // Other observations, interventions and verdicts must name the current active root; retrievals
    // get no further check here.
    if (body.root != active_root)
      return std::unexpected(HarnessError::integrity("event names a different active root"));
  } else if (const auto* elision = std::get_if<ev::Elision>(&body.kind)) {
    auto unit = verify_unit_record(store, elision->unit);
    if (!unit) return std::unexpected(unit.error());
    // The frame rules above guarantee exactly one admitted source.
    const Cid& source_id = *body.sources.begin();
    const EventNode& source = events.at(source_id);
    auto source_bytes = store.get_source(unit->source);
    if (!source_bytes) return std::unexpected(source_bytes.error());
    // The raw unit is rebuilt from the verified record, with 0 and Live supplied for the two
    // fields the record does not carry.
    ev::RawUnit raw{unit->op, unit->source, unit->span, unit->elided, unit->root, 0, ev::Lifecycle::Live};
    if (auto r = ev::verify_elision(*node, raw, source, *source_bytes); !r)
      return std::unexpected(event_error(r.error()));
  }
  return node;
}

HarnessResult<ev::Derivation> verify_unit_record(const store::FrameStore& store, const Cid& id) {
  // A unit is checked by minting it afresh from its source bytes and span and comparing
  // identifiers.
  auto unit = codec::load_typed<ev::Derivation>(store, id);
  if (!unit) return unit;
  auto source = store.get_source(unit->source);
  if (!source) return std::unexpected(source.error());
  auto root = codec::decode_root(store, unit->root);
  if (!root) return std::unexpected(root.error());
  if (auto r = store.get_source(root->content); !r) return std::unexpected(r.error());
  auto minted = ev::mint_derivation(unit->op, *source, unit->span.start, unit->span.end, unit->root);
  if (!minted) return std::unexpected(HarnessError::integrity(minted.error().fmt()));
  auto minted_id = ev::unit_id(*minted);
  if (!minted_id) return std::unexpected(integrity_from_codec_error(minted_id.error()));
  // A differing identifier means the record does not derive from the source it names.
  if (*minted_id != id) return std::unexpected(HarnessError::integrity("unit source substitution"));
  // After the identifier matches, the source bytes must still satisfy the unit's byte check.
  if (auto r = ev::verify_unit_bytes(*minted, *source); !r) return std::unexpected(HarnessError::integrity(r.error().fmt()));
  return minted->derivation();
}

}  // namespace agent_harness::session
