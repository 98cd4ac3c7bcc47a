/*
 * Validates and assembles a transcript selection. `check_selection` checks a list of chosen event
 * identifiers against transcript items: no duplicates, every one known, pinned items kept, the
 * size within budget, and no tool exchange split. Cursor finders and `exchange_closure` grow an
 * event set until every tool call id it touches has its partners. `check_selected_span` and
 * `entry_source_values` load entry material from the store as JSON. `select_event_messages`
 * filters messages that run parallel to the entries.
 */
#include "agent-harness/src/session/selection.hpp"

#include <algorithm>

#include "agent-harness/src/cid_table.hpp"
#include "agent-harness/src/integrity_errors.hpp"
#include "agent-harness/src/json/json_text.hpp"
#include "agent-harness/src/session/message_scans.hpp"

namespace agent_harness::session {

using content_codec::Cid;
using content_codec::CidSet;

HarnessResult<void> check_selection(std::span<const TranscriptItem> items, std::span<const Cid> selected,
                                    std::uint64_t max_bytes) {
  // Selected identifier to its position; the order of the table decides nothing here (both
  // first failures have one text).
  agent_harness::CidTable chosen(selected.size());
  // A duplicate fails at insertion.
  for (std::size_t i = 0; i < selected.size(); ++i)
    if (!chosen.emplace(selected[i], static_cast<std::uint32_t>(i)).second)
      return std::unexpected(HarnessError::proposal("duplicate or unauthorized selection"));
  // Every selected identifier must be some item's event: one pass over the items.
  std::vector<char> known(selected.size(), 0);
  std::size_t known_count = 0;
  std::vector<char> in_selection(items.size(), 0);
  for (std::size_t i = 0; i < items.size(); ++i)
    if (const std::uint32_t* at = chosen.find(items[i].event)) {
      in_selection[i] = 1;
      if (!known[*at]) {
        known[*at] = 1;
        ++known_count;
      }
    }
  // Fewer known identifiers than selected means some identifier matches no item, and it gets the
  // same text as a duplicate.
  if (known_count != selected.size())
    return std::unexpected(HarnessError::proposal("duplicate or unauthorized selection"));
  const std::uint64_t n = selected.size();
  // Brackets and commas come to n + 1 for n ≥ 1, or 2 when empty. Items of 10 and 5 bytes give 3 +
  // 15 = 18. Every item whose event is selected is counted.
  std::uint64_t size = n >= 1 ? n + 1 : 2;
  std::set<std::string> call_ids;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TranscriptItem& item = items[i];
    if (in_selection[i]) {
      if (__builtin_add_overflow(size, item.bytes, &size)) return std::unexpected(HarnessError::selection_size_overflow());
      call_ids.insert(item.call_ids.begin(), item.call_ids.end());
    } else if (item.is_protected) {
      return std::unexpected(HarnessError::proposal("selection drops pinned input or unseen result"));
    }
  }
  if (size > max_bytes) return std::unexpected(HarnessError::budget("projection bytes"));
  if (call_ids.empty()) return {};  // no exchange to split
  // Any unselected item that shares a call id with a selected one splits the exchange.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (in_selection[i]) continue;
    for (const std::string& id : items[i].call_ids)
      if (call_ids.contains(id)) return std::unexpected(HarnessError::proposal("selection splits a tool exchange"));
  }
  return {};
}

// `at` throws if the event is not in the map.
bool harness_or_derived(const EventMap& events, const Cid& event) {
  const auto& body = events.at(event).payload;
  return body.origin == agent_frame::event::Origin::Harness || body.depth > 0;
}

namespace {
bool names_any(const TranscriptItem& item, const std::set<std::string>& call_ids) {
  if (call_ids.empty()) return false;
  for (const std::string& id : item.call_ids)
    if (call_ids.contains(id)) return true;
  return false;
}
}  // namespace

// The cursor advances past each returned item, so repeated calls yield successive matches, and an
// exhausted cursor returns nullopt.
std::optional<Cid> find_exchange_partner(ItemCursor& cursor, const std::set<std::string>& call_ids) {
  while (cursor.next < cursor.items.size()) {
    const TranscriptItem& item = cursor.items[cursor.next++];
    if (names_any(item, call_ids)) return item.event;
  }
  return std::nullopt;
}

std::optional<Cid> find_derived_exchange_partner(ItemCursor& cursor, const EventMap& events,
                                                 const std::set<std::string>& call_ids) {
  while (cursor.next < cursor.items.size()) {
    const TranscriptItem& item = cursor.items[cursor.next++];
    if (harness_or_derived(events, item.event) && names_any(item, call_ids)) return item.event;
  }
  return std::nullopt;
}

std::optional<Cid> find_protected_derived(ItemCursor& cursor, const EventMap& events) {
  while (cursor.next < cursor.items.size()) {
    const TranscriptItem& item = cursor.items[cursor.next++];
    if (item.is_protected && harness_or_derived(events, item.event)) return item.event;
  }
  return std::nullopt;
}

// Repeats to a fixed point. The call ids of every item in the set are gathered, partners are
// scanned for across all items, and they are inserted until the set stops growing. With set {A}, A
// naming c, B naming c and d, and C naming d, the first pass adds B and the second adds C. Any
// value other than AnyItem adds only harness or derived partners.
void exchange_closure(std::span<const TranscriptItem> items, CidSet& set, ClosureOver over, const EventMap& events) {
  for (;;) {
    const std::size_t before = set.size();
    std::set<std::string> call_ids;
    for (const TranscriptItem& item : items)
      if (set.contains(item.event)) call_ids.insert(item.call_ids.begin(), item.call_ids.end());
    if (call_ids.empty()) return;  // nothing to pair with
    std::vector<Cid> found;
    ItemCursor cursor{items};
    for (;;) {
      auto partner = over == ClosureOver::AnyItem ? find_exchange_partner(cursor, call_ids)
                                                  : find_derived_exchange_partner(cursor, events, call_ids);
      if (!partner) break;
      found.push_back(*partner);
    }
    set.insert(found.begin(), found.end());
    if (set.size() == before) return;
  }
}

namespace {
HarnessResult<::json::Value> parse_material(std::span<const std::uint8_t> bytes) {
  auto value = json::parse_value_bytes(bytes);
  if (!value) return std::unexpected(integrity_from_json_error(value.error()));
  return std::move(*value);
}
}  // namespace

// A reversed or overlong span fails before `subspan`. Only the slice is parsed, and its role must
// equal the entry's recorded role.
HarnessResult<std::vector<::json::Value>> check_selected_span(const store::FrameStore& store,
                                                              std::span<const codec::Entry> entries) {
  std::vector<::json::Value> out;
  out.reserve(entries.size());
  for (const codec::Entry& e : entries) {
    auto bytes = store.get_source(e.source);
    if (!bytes) return std::unexpected(bytes.error());
    if (e.span.end < e.span.start || e.span.end > bytes->size())
      return std::unexpected(HarnessError::integrity("selected span is absent"));
    auto value = parse_material(std::span<const std::uint8_t>(*bytes).subspan(e.span.start, e.span.end - e.span.start));
    if (!value) return std::unexpected(value.error());
    if (message_role(*value) != e.role)
      return std::unexpected(HarnessError::integrity("recorded role differs from selected material"));
    out.push_back(std::move(*value));
  }
  return out;
}

// Parses each whole source, with no span or role check.
HarnessResult<std::vector<::json::Value>> entry_source_values(const store::FrameStore& store,
                                                              std::span<const codec::Entry> entries) {
  std::vector<::json::Value> out;
  out.reserve(entries.size());
  for (const codec::Entry& e : entries) {
    auto bytes = store.get_source(e.source);
    if (!bytes) return std::unexpected(bytes.error());
    auto value = parse_material(*bytes);
    if (!value) return std::unexpected(value.error());
    out.push_back(std::move(*value));
  }
  return out;
}

// Pairs messages and entries by index up to the shorter of the two. Any extra messages or entries
// are ignored.
std::vector<::json::Value> select_event_messages(std::span<const ::json::Value> messages,
                                                 std::span<const codec::Entry> entries, const CidSet& set) {
  std::vector<::json::Value> out;
  const std::size_t n = std::min(messages.size(), entries.size());
  for (std::size_t i = 0; i < n; ++i)
    if (set.contains(entries[i].event)) out.push_back(messages[i]);
  return out;
}

}  // namespace agent_harness::session
