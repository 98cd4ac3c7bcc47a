// Projection selection: the rules every selection of transcript items must satisfy, the closure
// that keeps a tool call with its result, the finders it is made of, and the readers that turn
// projection entries back into messages. All of them only check or read.
#pragma once

#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "agent-harness/src/codec/projection_records.hpp"
#include "agent-harness/src/harness_error.hpp"
#include "agent-harness/src/session/event_map.hpp"
#include "agent-harness/src/session/transcript.hpp"
#include "agent-harness/src/store/frame_store.hpp"

namespace agent_harness::session {

// In this order: a repeated or unknown identifier (Proposal "duplicate or unauthorized
// selection"); in item order, a size sum past 2^64 - 1 (Budget "selection size overflow") or an
// unselected protected item (Proposal "selection drops pinned input or unseen result"); the
// compact array of the selected messages longer than `max_bytes` (Budget "projection bytes"); an
// unselected item naming a selected call id (Proposal "selection splits a tool exchange").
HarnessResult<void> check_selection(std::span<const TranscriptItem> items, std::span<const content_codec::Cid> selected,
                                    std::uint64_t max_bytes);

// Whether only harness-or-derived items may join a closure.
enum class ClosureOver { AnyItem, HarnessOrDerived };
// Grows `set` until no item outside it names a call id of an item inside it.
void exchange_closure(std::span<const TranscriptItem> items, content_codec::CidSet& set, ClosureOver over,
                      const EventMap& events);

// A position in a list of items; the finders move it past the item they answer.
struct ItemCursor {
  std::span<const TranscriptItem> items;
  std::size_t next = 0;
};
std::optional<content_codec::Cid> find_exchange_partner(ItemCursor& cursor, const std::set<std::string>& call_ids);
std::optional<content_codec::Cid> find_derived_exchange_partner(ItemCursor& cursor, const EventMap& events,
                                                                const std::set<std::string>& call_ids);
std::optional<content_codec::Cid> find_protected_derived(ItemCursor& cursor, const EventMap& events);
// Harness origin or depth above 0; an event missing from `events` is a broken invariant.
bool harness_or_derived(const EventMap& events, const content_codec::Cid& event);

// The message each entry selects: its span of its source, parsed as one JSON value whose role is
// the entry's role (Integrity "selected span is absent", the reader's text, "recorded role
// differs from selected material"; store errors unchanged).
HarnessResult<std::vector<::json::Value>> check_selected_span(const store::FrameStore& store,
                                                              std::span<const codec::Entry> entries);
// Each entry's whole source material parsed as one JSON value.
HarnessResult<std::vector<::json::Value>> entry_source_values(const store::FrameStore& store,
                                                              std::span<const codec::Entry> entries);
// Copies of the messages whose entry's event is in `set`, pairing by position.
std::vector<::json::Value> select_event_messages(std::span<const ::json::Value> messages,
                                                 std::span<const codec::Entry> entries,
                                                 const content_codec::CidSet& set);

}  // namespace agent_harness::session
