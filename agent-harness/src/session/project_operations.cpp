/*
 * Fits the host's message list into a request of at most `max_bytes` bytes. Both operations run
 * their work inside `navigate_messages` over the working message sequence. `project` charges a
 * call, binds the messages into projection entries and transcript items, and returns them
 * untouched when the whole transcript fits; otherwise it chooses what to keep itself.
 * `project_selection` starts from host-named CIDs instead. Both then hand the settled selection to
 * `render_projection`, which elides everything else.
 */
#include "agent-harness/src/session/project_operations.hpp"

#include "agent-harness/src/integrity_errors.hpp"
#include "agent-harness/src/session/projection.hpp"
#include "agent-harness/src/session/projection_rendering.hpp"
#include "agent-harness/src/session/selection.hpp"
#include "agent-harness/src/session/session.hpp"
#include "content-codec/profile.hpp"

namespace agent_harness::session {

namespace {

using Messages = std::vector<::json::Value>;

// Room the fill leaves for the re-read pointer and its separators.
constexpr std::uint64_t kPointerReserve = 512;

// If every item fits `max_bytes`, the messages are moved back unchanged and nothing is elided or
// journaled. Otherwise it keeps the protected items and their exchange closure, then walks back
// from the newest item. Each trial adds one item plus its closure and is kept only if it fits
// `fill`, not `max_bytes`, which leaves room for the pointer notice that rendering adds. Example:
// max_bytes 4000 gives fill 3488, while max_bytes 300 gives fill 0, so no trial can fit.
HarnessResult<Messages> choose_and_render(Session& s, Messages& messages, std::uint64_t max_bytes) {
  auto entries = build_projection(s, messages);
  if (!entries) return std::unexpected(entries.error());
  auto items = transcript(s, messages, *entries);
  if (!items) return std::unexpected(items.error());

  std::vector<Cid> all;
  all.reserve(items->size());
  for (const TranscriptItem& item : *items) all.push_back(item.event);
  if (check_selection(*items, all, max_bytes)) return std::move(messages);

  CidSet kept;
  for (const TranscriptItem& item : *items)
    if (item.is_protected) kept.insert(item.event);
  exchange_closure(*items, kept, ClosureOver::AnyItem, s.events);
  // A zero limit turns the fill off, leaving only the protected items and their closure.
  if (s.config.max_catalog_entries != 0) {
    const std::uint64_t fill = max_bytes < kPointerReserve ? 0 : max_bytes - kPointerReserve;
    std::uint64_t tried = 0;
    // Counts down from the last item; `tried` counts every visited item, including ones already
    // kept.
    for (std::size_t i = items->size(); i-- > 0 && tried < s.config.max_catalog_entries;) {
      ++tried;
      CidSet trial = kept;
      trial.insert((*items)[i].event);
      exchange_closure(*items, trial, ClosureOver::AnyItem, s.events);
      // The trial is checked in the set's iteration order.
      const std::vector<Cid> ordered(trial.begin(), trial.end());
      if (check_selection(*items, ordered, fill)) kept = std::move(trial);
    }
  }
  const std::vector<Cid> ordered(kept.begin(), kept.end());
  return render_projection(s, messages, *entries, *items, ordered, max_bytes);
}

// Every host string must parse as a DAG-CBOR CID; one bad string rejects the whole call before
// anything is charged.
HarnessResult<Messages> select_and_render(Session& s, std::span<const ::json::Value> messages,
                                          std::span<const std::string> selected_cids, std::uint64_t max_bytes) {
  auto entries = build_projection(s, messages);
  if (!entries) return std::unexpected(entries.error());
  auto items = transcript(s, messages, *entries);
  if (!items) return std::unexpected(items.error());
  std::vector<Cid> selection;
  selection.reserve(selected_cids.size());
  for (const std::string& text : selected_cids) {
    auto cid = content_codec::parse_dag_cbor_cid(text);
    if (!cid) return std::unexpected(integrity_from_codec_error(cid.error()));
    selection.push_back(*cid);
  }
  // Only the host-named ids are charged; the items added below are not part of the charge.
  if (auto r = charge_selection(s, selection); !r) return std::unexpected(r.error());

  CidSet chosen(selection.begin(), selection.end());
  // Protected harness or derived items not already named are appended after the host's ids, each
  // once.
  for (const TranscriptItem& item : *items)
    if (item.is_protected && harness_or_derived(s.events, item.event) && chosen.insert(item.event).second)
      selection.push_back(item.event);
  CidSet grown = chosen;
  // Ids the closure adds are appended in the grown set's iteration order.
  exchange_closure(*items, grown, ClosureOver::HarnessOrDerived, s.events);
  for (const Cid& id : grown)
    if (!chosen.contains(id)) selection.push_back(id);
  return render_projection(s, messages, *entries, *items, selection, max_bytes);
}

}  // namespace

HarnessResult<Messages> project(Session& s, Messages messages, std::uint64_t max_bytes) {
  // `charge_call` runs inside the navigation callback, after `navigate_messages` has been entered;
  // `project_selection` has no call charge, only `charge_selection`.
  return navigate_messages(s, s.transcript.view_events, [&]() -> HarnessResult<Messages> {
    if (auto r = charge_call(s); !r) return std::unexpected(r.error());
    return choose_and_render(s, messages, max_bytes);
  });
}

HarnessResult<Messages> project_selection(Session& s, std::span<const ::json::Value> messages,
                                          std::span<const std::string> selected_cids, std::uint64_t max_bytes) {
  return navigate_messages(s, s.transcript.view_events,
                           [&] { return select_and_render(s, messages, selected_cids, max_bytes); });
}

}  // namespace agent_harness::session
