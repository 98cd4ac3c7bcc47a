/*
 * Decides a composition submission against a catalog: checks that the catalog and proposal were
 * made in the session's current context, applies the proposed changes or restores an earlier
 * decision's before view, and checks the result against the budget. A definite rejection comes
 * back as a refusal cause, while an unreadable or inconsistent record comes back as an error.
 * check_queued_proposal checks separately that a submission answering a queued proposal matches
 * the front of the session's queue, and entries_not_in lists the occurrences one list has and
 * another lacks.
 */
#include "agent-harness/src/composition/composition_decisions.hpp"

#include <algorithm>

#include "agent-harness/src/codec/queue_records.hpp"
#include "agent-harness/src/composition/composition_rules.hpp"
#include "agent-harness/src/composition/semantic_pins.hpp"
#include "agent-harness/src/identifier_sets.hpp"
#include "agent-harness/src/render/request_template.hpp"
#include "agent-harness/src/session/selection.hpp"
#include "agent-harness/src/session/session.hpp"
#include "platform/text/white_space.hpp"

namespace agent_harness::composition {

using content_codec::Cid;
using codec::RefusalCause;

namespace {

// A change reason longer than this many bytes makes the whole submission invalid.
constexpr std::size_t kMaxReasonBytes = 4096;

// Matches on event identifiers only; spans and roles are ignored.
bool has_event(std::span<const codec::Entry> entries, const Cid& event) {
  return std::ranges::any_of(entries, [&](const codec::Entry& e) { return e.event == event; });
}

}  // namespace

HarnessResult<void> check_queued_proposal(const session::Session& s, const codec::Submission& sub,
                                          const codec::Catalog& c) {
  // A submission that names no queued proposal passes without any checks.
  if (!sub.queued) return {};
  const auto& queue = s.composition.queued_proposals;
  // Only the front of the queue may be answered, so answering a later proposal first counts as
  // reordering.
  if (queue.empty() || queue.front() != *sub.queued)
    return std::unexpected(HarnessError::integrity("queued proposal absent or reordered"));
  auto q = codec::decode_queued(s.store, *sub.queued);
  if (!q) return std::unexpected(q.error());
  auto actor = codec::decode_actor(s.store, sub.actor);
  if (!actor) return std::unexpected(actor.error());
  // For a continuation catalog, the queued proposal must name the earlier catalog it was offered
  // against; otherwise it must name the submission's catalog.
  const Cid& catalog = c.offered ? *c.offered : sub.catalog;
  if (!(q->actor == *actor) || q->proposal.changes != sub.proposal.changes ||
      q->proposal.inverse != sub.proposal.inverse || q->catalog != catalog)
    return std::unexpected(HarnessError::integrity("queued proposal substituted"));
  auto qc = codec::decode_catalog(s.store, q->catalog);
  if (!qc) return std::unexpected(qc.error());
  // Expected heads are compared only for continuations; the queued proposal's must match its own
  // catalog's, and the submission's must match the new catalog's.
  if (!c.offered) return {};
  if (q->proposal.expected_head != qc->expected_head || sub.proposal.expected_head != c.expected_head)
    return std::unexpected(HarnessError::integrity("queued expected head substituted"));
  return {};
}

HarnessResult<DecisionOutcome> decide_composition(const session::Session& s, const codec::Catalog& c,
                                                  const codec::Submission& sub) {
  const auto& state = s.composition;
  auto u = check_composition_sources(s, c.universe);
  if (!u) return std::unexpected(u.error());
  auto b = check_composition_sources(s, c.before);
  if (!b) return std::unexpected(b.error());
  auto budget = codec::decode_composition_budget(s.store, c.policy);
  if (!budget) return std::unexpected(budget.error());
  const std::uint64_t max_bytes = budget->max_bytes;
  // The pins record only has to decode; its value is not used here.
  if (c.pins)
    if (auto p = codec::decode_pins(s.store, *c.pins); !p) return std::unexpected(p.error());

  // Context: the catalog and the proposal were made in this session's context.
  auto pins = pin_snapshot_id(s);
  if (!pins) return std::unexpected(pins.error());
  // Any difference from the session's run, root, revisions, pin snapshot, composition head,
  // accepted view or last request makes the catalog stale.
  if (c.run != s.run || c.root != s.active_root || c.context_revision != s.context_revision ||
      c.pin_revision != state.pin_revision || c.pins != *pins)
    return RefusalCause::Stale;
  if (c.expected_head != state.composition_head || sub.proposal.expected_head != c.expected_head)
    return RefusalCause::Stale;
  auto view = accepted_view(s);
  if (!view) return std::unexpected(view.error());
  if (c.before != *view) return RefusalCause::Stale;
  if (!s.requests.last_request || *s.requests.last_request != c.request) return RefusalCause::Stale;

  const auto& changes = sub.proposal.changes;
  // A single Summarise anywhere refuses the whole submission as unsupported before any other
  // change is examined.
  if (std::ranges::any_of(changes, [](const codec::Change& ch) { return ch.action == codec::ChangeAction::Summarise; }))
    return RefusalCause::Unsupported;

  codec::Projection w = *b;
  if (!sub.proposal.inverse) {
    if (changes.size() > s.config.max_catalog_entries) return RefusalCause::InvalidChange;
    content_codec::CidSet seen;
    content_codec::CidSet current = entry_cids_to_set(b->entries);
    // Duplicates, blank or overlong reasons, and occurrences outside the universe are invalid;
    // including an occurrence that is already present, or removing an absent one, is no progress.
    // Example: before [e0, e2], including e1 gives {e0, e1, e2}.
    for (const codec::Change& ch : changes) {
      if (!seen.insert(ch.occurrence).second) return RefusalCause::InvalidChange;
      if (text::trim(ch.reason).empty()) return RefusalCause::InvalidChange;
      if (ch.reason.size() > kMaxReasonBytes) return RefusalCause::InvalidChange;
      if (!has_event(u->entries, ch.occurrence)) return RefusalCause::InvalidChange;
      if (ch.action == codec::ChangeAction::Include) {
        if (!current.insert(ch.occurrence).second) return RefusalCause::NoProgress;
      } else if (current.erase(ch.occurrence) == 0) {
        return RefusalCause::NoProgress;
      }
    }
    // The view is rebuilt in universe order, so the order of the changes does not matter: the
    // example above becomes [e0, e1, e2].
    w.entries.clear();
    for (const codec::Entry& e : u->entries)
      if (current.contains(e.event)) w.entries.push_back(e);
  } else {
    // An inverse names an earlier decision, which must be accepted, carry no changes of its own,
    // and share this catalog's context; its `after` view must be the accepted view now in force,
    // and its before view is restored.
    auto it = state.decisions.find(*sub.proposal.inverse);
    if (it == state.decisions.end()) return RefusalCause::InvalidChange;
    const codec::Decision& p = it->second;
    if (!changes.empty() || !std::holds_alternative<codec::verdict::Accepted>(p.outcome)) return RefusalCause::Stale;
    if (p.after != std::optional<Cid>(*view) || p.root != c.root || p.context_revision != c.context_revision ||
        p.pin_revision != c.pin_revision || p.pins != c.pins || p.policy != c.policy)
      return RefusalCause::Stale;
    auto restored = check_composition_sources(s, p.before);
    if (!restored) return std::unexpected(restored.error());
    w = std::move(*restored);
  }

  // A result equal to the current view is refused even if every change was individually valid.
  if (w == *b) return RefusalCause::NoProgress;
  // The forward path builds `w` from `b` and universe entries, so only a restored before view can
  // trip this check.
  if (w.template_ != b->template_ || w.renderer != b->renderer || w.field != b->field ||
      !std::ranges::all_of(w.entries, [&](const codec::Entry& e) { return std::ranges::find(u->entries, e) != u->entries.end(); }))
    return std::unexpected(HarnessError::integrity("inverse projection is outside its original occurrence universe"));

  // The transcript covers the whole universe, and the selection is checked within it; a budget
  // failure maps to Capacity, a proposal failure to RequiredInput, and any other kind stays an
  // error.
  auto messages = session::entry_source_values(s.store, u->entries);
  if (!messages) return std::unexpected(messages.error());
  auto items = session::transcript(s, *messages, u->entries);
  if (!items) return std::unexpected(items.error());
  std::vector<Cid> selected;
  selected.reserve(w.entries.size());
  for (const codec::Entry& e : w.entries) selected.push_back(e.event);
  if (auto r = session::check_selection(*items, selected, max_bytes); !r) {
    if (r.error().kind == ErrorKind::Budget) return RefusalCause::Capacity;
    if (r.error().kind == ErrorKind::Proposal) return RefusalCause::RequiredInput;
    return std::unexpected(r.error());
  }
  auto rendered = render::render_request_template(w, s.store);
  if (!rendered) return std::unexpected(rendered.error());
  // Even when the selection passes, the rendered request must itself fit within the budget's byte
  // limit.
  if (rendered->size() > max_bytes) return RefusalCause::Capacity;
  return DecisionOutcome(std::move(w));
}

// Keeps `a`'s order and compares only events; each lookup scans `b`, so the cost grows with the
// product of the sizes.
std::vector<codec::Entry> entries_not_in(std::span<const codec::Entry> a, std::span<const codec::Entry> b) {
  std::vector<codec::Entry> out;
  for (const codec::Entry& e : a)
    if (!has_event(b, e.event)) out.push_back(e);
  return out;
}

}  // namespace agent_harness::composition
