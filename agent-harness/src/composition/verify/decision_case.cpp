// Verifier case of composition records: the decision on one submitted proposal. The decision is
// derived again from the session, the catalog and the submission and compared with the record;
// an accepted one must name its view and bind every occurrence it drops to an elision unit.
#include <algorithm>

#include "agent-frame/src/event/encode.hpp"
#include "agent-frame/src/event/units.hpp"
#include "agent-harness/src/codec/catalog_records.hpp"
#include "agent-harness/src/codec/frame_record_readers.hpp"
#include "agent-harness/src/codec/queue_records.hpp"
#include "agent-harness/src/composition/composition_decisions.hpp"
#include "agent-harness/src/composition/composition_rules.hpp"
#include "agent-harness/src/composition/semantic_pins.hpp"
#include "agent-harness/src/composition/verify/composition_cases.hpp"
#include "agent-harness/src/integrity_errors.hpp"
#include "agent-harness/src/record_ids.hpp"
#include "agent-harness/src/render/request_template.hpp"
#include "agent-harness/src/session/session.hpp"
#include "content-codec/canonical.hpp"

namespace agent_harness::composition::verify {

namespace ev = agent_frame::event;
namespace jr = codec::journal;
using content_codec::Cid;
using session::Session;

namespace {

// Wraps an error as the unexpected side of any HarnessResult, so every early return reads the
// same.
std::unexpected<HarnessError> fail(HarnessError e) { return std::unexpected(std::move(e)); }

// The decision's context: it answers the submission, in this run, turn, head, view, context
// revision and pin snapshot, and decides a proposal not decided before.
HarnessResult<bool> context_holds(const Session& s, const codec::Decision& d, const codec::Submission& sub,
                                  const codec::Catalog& c) {
  const auto& state = s.composition;
  // A mismatch here returns false rather than an error, so the caller reports one "context
  // mismatch". Errors come only from failing to compute the accepted view or the pin snapshot.
  if (d.queued != sub.queued || d.version != 1 || d.run != s.run || d.root != s.active_root ||
      d.expected_head != state.composition_head || d.catalog != sub.catalog || d.actor != sub.actor ||
      d.policy != c.policy)
    return false;
  auto view = accepted_view(s);
  if (!view) return std::unexpected(view.error());
  // before must be the accepted view as it stands now, so a decision made against an older view
  // cannot be applied.
  if (d.before != *view || d.context_revision != s.context_revision || d.pin_revision != state.pin_revision)
    return false;
  auto pins = pin_snapshot_id(s);
  if (!pins) return std::unexpected(pins.error());
  if (d.pins != *pins) return false;
  // With no pins, objective_ref must also be absent. Otherwise it must equal the pins' objective
  // text.
  const std::optional<std::string> objective =
      state.pins ? std::optional<std::string>(state.pins->objective) : std::nullopt;
  if (d.objective_ref != objective) return false;
  // A linear scan over the applied decisions: a proposal event already named by one of them cannot
  // be decided again.
  return std::ranges::none_of(state.decisions, [&](const auto& kv) { return kv.second.proposal == d.proposal; });
}

// The byte count of the rendered request template. Both the refused and the accepted branch
// compare it with the record's bytes.
HarnessResult<std::uint64_t> rendered_size(const Session& s, const codec::Projection& view) {
  auto bytes = render::render_request_template(view, s.store);
  if (!bytes) return std::unexpected(bytes.error());
  return bytes->size();
}

// The units of an accepted decision's elisions, one per dropped occurrence and in its order, each
// an elide unit over that occurrence's whole message.
HarnessResult<std::vector<std::pair<Cid, ev::Derivation>>> bound_elisions(const Session& s, const codec::Decision& d,
                                                                         const codec::Projection& before,
                                                                         const codec::Projection& after) {
  // The dropped entries follow the before view's order, and the elisions must pair with them one
  // to one. For example, three entries before and two after require exactly one elision.
  const std::vector<codec::Entry> dropped = entries_not_in(before.entries, after.entries);
  if (dropped.size() != d.elisions.size())
    return fail(HarnessError::integrity("composition elision closure differs"));
  std::vector<std::pair<Cid, ev::Derivation>> units;
  for (std::size_t i = 0; i < dropped.size(); ++i) {
    const codec::Elision& elision = d.elisions[i];
    auto unit = session::verify_unit_record(s.store, elision.unit);
    if (!unit) return fail(unit.error());
    auto material = s.store.get_source(dropped[i].source);
    if (!material) return fail(material.error());
    // The before view passed the source check: every dropped occurrence is admitted.
    const Cid& root = s.events.at(dropped[i].event).payload.root;
    // A fresh elide unit is minted from the occurrence's source material, span and event root. It
    // is compared with the recorded unit by unit identifier, not field by field.
    auto minted = ev::mint_derivation(ev::DerivationOp::Elide, *material, dropped[i].span.start,
                                      dropped[i].span.end, root);
    if (!minted) return fail(integrity_from_mint_error(minted.error()));
    auto unit_id = ev::unit_id(*unit);
    if (!unit_id) return fail(integrity_from_codec_error(unit_id.error()));
    auto minted_id = ev::unit_id(*minted);
    if (!minted_id) return fail(integrity_from_codec_error(minted_id.error()));
    // Elision i must name the event of dropped entry i, so an elision list in a different order
    // fails even when its units are right.
    if (elision.occurrence != dropped[i].event || *unit_id != *minted_id)
      return fail(HarnessError::integrity("composition elision is not bound to its occurrence"));
    // The recorded unit is kept under its recorded identifier, ready to be admitted once the whole
    // decision passes.
    units.emplace_back(elision.unit, std::move(*unit));
  }
  return units;
}

}  // namespace

// Checks the decision's proposal event, submission, catalog, context and queue state, derives the
// outcome again, compares it with the record, and only then applies it. No session state changes
// before the final block.
HarnessResult<void> verify_record(Session& s, const jr::Composition& r) {
  if (auto open = session::tools::require_no_open_batch(s); !open) return open;
  auto d = codec::decode_composition_decision(s.store, r.decision);
  if (!d) return fail(d.error());
  // The proposal must be one already admitted to s.composition.proposals.
  if (!s.composition.proposals.contains(d->proposal))
    return fail(HarnessError::integrity("unadmitted composition proposal"));
  auto stored = codec::decode_event(s.store, d->proposal);
  if (!stored) return fail(stored.error());
  auto admitted = s.events.find(d->proposal);
  if (admitted == s.events.end()) return fail(HarnessError::integrity("proposal event absent"));
  const ev::EventNode& proposal = admitted->second;
  auto stored_id = event_node_cid(*stored);
  if (!stored_id) return fail(integrity_from_codec_error(stored_id.error()));
  auto admitted_bytes = ev::encode_event(proposal);
  if (!admitted_bytes) return fail(integrity_from_codec_error(admitted_bytes.error()));
  // The stored event's identifier must equal the identifier of the admitted node's re-encoding, so
  // the stored proposal bytes cannot differ from the event that was admitted.
  if (*stored_id != content_codec::dag_cbor_cid_unchecked(*admitted_bytes))
    return fail(HarnessError::integrity("proposal substitution"));

  auto material = s.store.get_source(proposal.payload.payload);
  if (!material) return fail(material.error());
  auto sub = codec::decode_submission(*material);
  if (!sub) return fail(integrity_from_codec_error(sub.error()));
  // The actor is decoded only to confirm that it resolves in the store.
  if (auto actor = codec::decode_actor(s.store, sub->actor); !actor) return fail(actor.error());
  auto c = codec::decode_catalog(s.store, sub->catalog);
  if (!c) return fail(c.error());
  auto context = context_holds(s, *d, *sub, *c);
  if (!context) return fail(context.error());
  if (!*context) return fail(HarnessError::integrity("composition decision context mismatch"));
  // A failure from the queued-proposal check is returned with its own error unchanged.
  if (auto queued = check_queued_proposal(s, *sub, *c); !queued) return queued;

  // The outcome is either a refusal cause or a candidate projection.
  auto outcome = decide_composition(s, *c, *sub);
  if (!outcome) return fail(outcome.error());
  // The before view must pass the source check. The checked view is then used for the refusal's
  // size and as the before side of the elisions.
  auto vb = check_composition_sources(s, d->before);
  if (!vb) return fail(vb.error());

  std::optional<codec::Projection> accepted;
  std::vector<std::pair<Cid, ev::Derivation>> units;
  if (const auto* cause = std::get_if<codec::RefusalCause>(&*outcome)) {
    const auto* refused = std::get_if<codec::verdict::Refused>(&d->outcome);
    const HarnessError mutated = HarnessError::integrity("refusal mutated the view or misreported its cause");
    // A refusal must carry the same cause, no after view and no elisions.
    if (refused == nullptr || refused->cause != *cause || d->after || !d->elisions.empty()) return fail(mutated);
    auto size = rendered_size(s, *vb);
    if (!size) return fail(size.error());
    // For a refusal, bytes must equal the rendered size of the unchanged before view.
    if (*size != d->bytes) return fail(mutated);
  } else {
    const codec::Projection& candidate = std::get<codec::Projection>(*outcome);
    if (!d->after) return fail(HarnessError::accepted_decision_lacks_projection());
    auto va = check_composition_sources(s, *d->after);
    if (!va) return fail(va.error());
    const HarnessError substituted = HarnessError::integrity("composition candidate or budget was substituted");
    // The checked after view must equal the candidate exactly, and the verdict must be Accepted.
    if (!std::holds_alternative<codec::verdict::Accepted>(d->outcome) || !(*va == candidate)) return fail(substituted);
    auto size = rendered_size(s, *va);
    if (!size) return fail(size.error());
    if (*size != d->bytes) return fail(substituted);
    auto bound = bound_elisions(s, *d, *vb, *va);
    if (!bound) return fail(bound.error());
    units = std::move(*bound);
    accepted = std::move(*va);
  }

  auto& state = s.composition;
  if (accepted) {
    std::vector<Cid> events;
    for (const codec::Entry& e : accepted->entries) events.push_back(e.event);
    // The view and transcript event lists both become the accepted entries, in order.
    s.transcript.view_events = events;
    s.transcript.transcript_events = std::move(events);
    // Recording the after projection lets later requests and request interventions name it.
    s.requests.recorded_projections.insert(*d->after);
    for (auto& [id, unit] : units) s.packets.admitted_units.insert_or_assign(id, std::move(unit));
    state.accepted_decision = r.decision;
  }
  // A queued proposal leaves the queue for refusals as well as acceptances, which is what allows
  // it to be queued again.
  if (sub->queued) std::erase(state.queued_proposals, *sub->queued);
  // The head moves for every decision, accepted or refused. The next decision must carry this
  // identifier as its expected_head.
  state.composition_head = r.decision;
  state.decisions.insert_or_assign(r.decision, std::move(*d));
  return {};
}

}  // namespace agent_harness::composition::verify
