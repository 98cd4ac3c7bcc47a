// Verifier cases of the records that set up a composition: the semantic pin snapshot, the
// catalog, its pages, the queued proposal and the proposal event. None of them moves the context
// revision except semantic_pins (the dispatch decides that).
#include "agent-harness/src/composition/verify/composition_cases.hpp"

#include <algorithm>
#include <set>

#include "agent-harness/src/codec/catalog_records.hpp"
#include "agent-harness/src/codec/frame_record_readers.hpp"
#include "agent-harness/src/codec/queue_records.hpp"
#include "agent-harness/src/composition/catalog_rules.hpp"
#include "agent-harness/src/composition/composition_rules.hpp"
#include "agent-harness/src/composition/semantic_pins.hpp"
#include "agent-harness/src/identifier_sets.hpp"
#include "agent-harness/src/integrity_errors.hpp"
#include "agent-harness/src/json/json_text.hpp"
#include "agent-harness/src/record_ids.hpp"
#include "agent-harness/src/session/session.hpp"

namespace agent_harness::composition::verify {

namespace ev = agent_frame::event;
namespace jr = codec::journal;
using codec::PinKind;
using content_codec::Cid;
using session::Session;

namespace {

constexpr std::size_t kMaxText = 4096;

// Counts bytes of the view. The empty string fails, 4096 bytes pass and 4097 fail.
bool bounded_text(std::string_view text) { return !text.empty() && text.size() <= kMaxText; }

std::unexpected<HarnessError> fail(HarnessError e) { return std::unexpected(std::move(e)); }

// The envelope a pinned message must have: a kind that may be pinned, not pinned twice, the
// origin of its kind, role "user" ("system" too for observed facts), text content, two members.
bool pin_envelope_holds(PinKind kind, const Cid& event, const ev::EventNode& node, const ::json::Value& message,
                        const content_codec::CidSet& earlier) {
  // Objective, selected target and observed facts are the only kinds accepted here. Any other
  // kind, such as the latest operator message, fails the snapshot.
  if (kind != PinKind::Objective && kind != PinKind::SelectedTarget && kind != PinKind::ObservedFacts) return false;
  // `earlier` holds the events of the kinds already checked, so one event pinned under two kinds
  // fails at the second kind.
  if (earlier.contains(event)) return false;
  // An objective must come from the operator; the other two accepted kinds must come from the
  // harness.
  const ev::Origin origin = kind == PinKind::Objective ? ev::Origin::Operator : ev::Origin::Harness;
  if (node.payload.origin != origin) return false;
  const ::json::Value* role = message.find("role");
  const std::string* role_text = role ? role->as_string() : nullptr;
  if (role_text == nullptr || !(*role_text == "user" || (kind == PinKind::ObservedFacts && *role_text == "system")))
    return false;
  const ::json::Value* content = message.find("content");
  if (content == nullptr || !content->is_string()) return false;
  // Exactly two members means only role and content are present. Any extra key fails.
  const ::json::Object* object = message.as_object();
  return object != nullptr && object->size() == 2;
}

}  // namespace

HarnessResult<void> verify_record(Session& s, const jr::SemanticPins& r) {
  const codec::Pins& pins = r.pins;
  // The objective text must be bounded, and the snapshot must be non-empty and include an
  // Objective pin.
  if (!bounded_text(pins.objective) || pins.entries.empty() || !pins.entries.contains(PinKind::Objective))
    return fail(HarnessError::integrity("invalid semantic pin snapshot"));
  content_codec::CidSet earlier;
  for (const auto& [kind, event] : pins.entries) {
    auto it = s.events.find(event);
    if (it == s.events.end()) return fail(HarnessError::integrity("pin event absent"));
    // Each pinned event must be admitted, and its payload must parse as a JSON message before its
    // envelope is checked.
    auto bytes = s.store.get_source(it->second.payload.payload);
    if (!bytes) return fail(bytes.error());
    auto message = json::parse_value_bytes(*bytes);
    if (!message) return fail(integrity_from_json_error(message.error()));
    if (!pin_envelope_holds(kind, event, it->second, *message, earlier))
      return fail(HarnessError::integrity("semantic pin origin or envelope mismatch"));
    earlier.insert(event);
  }
  // The snapshot takes effect only after every pin has passed.
  s.composition.pins = pins;
  // The pin revision becomes the identifier of the journal node this record forms over the current
  // head.
  auto node = session::journal_node_cid(codec::JournalRecord(r), s.head);
  if (!node) return fail(node.error());
  s.composition.pin_revision = *node;
  // Clearing the accepted decision means no later request is attributed to a decision made under
  // the previous pins.
  s.composition.accepted_decision.reset();
  return {};
}

HarnessResult<void> verify_record(Session& s, const jr::CompositionCatalog& r) {
  if (auto open = session::tools::require_no_open_batch(s); !open) return open;
  const auto& state = s.composition;
  auto c = codec::decode_catalog(s.store, r.catalog);
  if (!c) return fail(c.error());
  auto budget = codec::decode_composition_budget(s.store, c->policy);
  if (!budget) return fail(budget.error());
  // Both views must pass the source checks before their contents are compared.
  auto vb = check_composition_sources(s, c->before);
  if (!vb) return fail(vb.error());
  auto vu = check_composition_sources(s, c->universe);
  if (!vu) return fail(vu.error());

  // The universe this catalog must offer.
  Cid expected;
  // The expected universe is chosen in order. A continued catalog gives the continuation's
  // projection. Otherwise a current accepted decision gives its own catalog's universe. Otherwise
  // the universe is `before` itself, so a first catalog's universe must equal its before view.
  if (c->offered) {
    auto continued = check_catalog_continuation(s, *c->offered, *vb);
    if (!continued) return fail(continued.error());
    auto id = projection_cid(*continued);
    if (!id) return fail(integrity_from_codec_error(id.error()));
    expected = *id;
  } else if (const codec::Decision* accepted = accepted_composition(s)) {
    auto earlier = codec::decode_catalog(s.store, accepted->catalog);
    if (!earlier) return fail(earlier.error());
    expected = earlier->universe;
  } else {
    expected = c->before;
  }

  const HarnessError invalid = HarnessError::integrity("invalid composition catalog");
  // The catalog must name this run, the active root, the current composition head and the last
  // recorded request.
  if (c->run != s.run || c->root != s.active_root || c->expected_head != state.composition_head ||
      !s.requests.last_request || *s.requests.last_request != c->request)
    return fail(invalid);
  auto view = accepted_view(s);
  if (!view) return fail(view.error());
  // `before` must be the accepted view, must have been used by some recorded request, and the
  // universe must be the one chosen above.
  if (*view != c->before || !s.requests.recorded_projections.contains(c->before) || c->universe != expected)
    return fail(invalid);
  // ranges::equal also compares lengths, so the entries' events must match view_events one for
  // one, in order.
  if (!std::ranges::equal(vb->entries, s.transcript.view_events,
                          [](const codec::Entry& e, const Cid& event) { return e.event == event; }))
    return fail(invalid);
  // The offered entries must be exactly the universe's entries, at most max_catalog_entries of
  // them, and both revisions must be the session's current ones.
  if (c->entries != vu->entries || c->entries.size() > s.config.max_catalog_entries ||
      c->context_revision != s.context_revision || c->pin_revision != state.pin_revision)
    return fail(invalid);
  auto pins = pin_snapshot_id(s);
  if (!pins) return fail(pins.error());
  // The pins field must equal the snapshot id, both absent or both the same. The budget must be
  // nonzero, and both views must share template, renderer and field.
  if (c->pins != *pins || budget->max_bytes == 0 || vb->template_ != vu->template_ || vb->renderer != vu->renderer ||
      vb->field != vu->field)
    return fail(invalid);

  // Matching ids are not enough: the stored Pins must also equal the session's snapshot record.
  if (c->pins) {
    auto stored = codec::decode_pins(s.store, *c->pins);
    if (!stored) return fail(stored.error());
    if (!state.pins || !(*state.pins == *stored)) return fail(HarnessError::integrity("catalog pin substitution"));
  }
  // Every pinned event must appear among the before view's entries.
  if (auto covered = check_semantic_pins(s, vb->entries); !covered) return covered;

  // The catalog is recorded as offered and current only after every check has passed.
  s.composition.offered_catalogs.insert(r.catalog);
  s.composition.current_catalog = r.catalog;
  return {};
}

HarnessResult<void> verify_record(Session& s, const jr::CompositionPage& r) {
  auto page = codec::decode_catalog_page(s.store, r.page);
  if (!page) return fail(page.error());
  const HarnessError substituted = HarnessError::integrity("substituted catalog page");
  // The card count is bounded before the page is rebuilt, so an oversized page fails without
  // deriving anything.
  if (page->cards.size() > s.config.max_catalog_entries) return fail(substituted);
  auto derived = check_catalog_page(s, page->catalog, page->offset, page->cards.size());
  if (!derived) return fail(derived.error());
  // The stored page must equal the page rebuilt by check_catalog_page from its catalog, offset and
  // card count.
  if (!(*page == *derived)) return fail(substituted);
  // Pages are kept per catalog in a set, so recording the same page again changes nothing.
  s.composition.catalog_pages[page->catalog].insert(r.page);
  return {};
}

HarnessResult<void> verify_record(Session& s, const jr::CompositionQueued& r) {
  auto q = codec::decode_queued(s.store, r.queued);
  if (!q) return fail(q.error());
  const auto& state = s.composition;
  // The catalog must have been offered, the record must not already be queued, the actor texts
  // must be bounded, the changes must not exceed max_catalog_entries, and no inverse may be given.
  if (!state.offered_catalogs.contains(q->catalog) || contains_cid(state.queued_proposals, r.queued) ||
      !bounded_text(q->actor.model) || !bounded_text(q->actor.harness) ||
      q->proposal.changes.size() > s.config.max_catalog_entries || q->proposal.inverse)
    return fail(HarnessError::proposal("invalid model composition proposal"));
  auto pages = load_catalog_pages(s, q->catalog);
  if (!pages) return fail(pages.error());
  // Collects the card identifiers across the shown pages that belong to this catalog.
  std::set<std::string, std::less<>> offered;
  for (const codec::Page& page : *pages)
    if (page.catalog == q->catalog)
      for (const codec::Card& card : page.cards) offered.insert(card.cid);
  for (const codec::Change& change : q->proposal.changes)
    if (!offered.contains(change.occurrence.to_string()) || reason_out_of_bounds(change.reason))
      return fail(HarnessError::proposal("proposal requires offered occurrences and bounded reasons"));
  // Appending at the back keeps the queue oldest first. The per-turn counter grows with it.
  s.composition.queued_proposals.push_back(r.queued);
  s.composition.turn_queued += 1;
  return {};
}

HarnessResult<void> verify_record(Session& s, const jr::CompositionProposed& r) {
  if (auto open = session::tools::require_no_open_batch(s); !open) return open;
  // The event must pass the session's position check before its payload is decoded as a
  // submission.
  auto node = s.check_event_position(r.event);
  if (!node) return fail(node.error());
  auto material = s.store.get_source(node->payload.payload);
  if (!material) return fail(material.error());
  auto submission = codec::decode_submission(*material);
  if (!submission) return fail(integrity_from_codec_error(submission.error()));
  auto actor = codec::decode_actor(s.store, submission->actor);
  if (!actor) return fail(actor.error());
  auto c = codec::decode_catalog(s.store, submission->catalog);
  if (!c) return fail(c.error());
  auto vb = check_composition_sources(s, c->before);
  if (!vb) return fail(vb.error());
  const ev::EventBody& body = node->payload;
  // Beyond an offered catalog and bounded actor texts, the event must be a model-origin
  // observation with no sources, whose parents are exactly the events of the before view.
  if (!s.composition.offered_catalogs.contains(submission->catalog) || !bounded_text(actor->model) ||
      !bounded_text(actor->harness) || body.origin != ev::Origin::Model ||
      !std::holds_alternative<ev::Observation>(body.kind) || !body.sources.empty() ||
      node->parents != entry_cids_to_set(vb->entries))
    return fail(HarnessError::integrity("invalid composition proposal attribution"));
  // The event is admitted only after all checks pass; insert_or_assign replaces any node already
  // stored under the same id.
  s.events.insert_or_assign(r.event, std::move(*node));
  s.composition.proposals.insert(r.event);
  return {};
}

}  // namespace agent_harness::composition::verify
