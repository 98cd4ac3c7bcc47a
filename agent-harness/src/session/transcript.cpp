/*
 * Builds the protection view of one projection's messages, reads the recorded transcript back from
 * the store, and checks transcript journal records before applying them. `transcript` first runs
 * the semantic pin check. It then scans backward twice, once for the latest operator message and
 * once for the last tool message. Finally it walks message and entry pairs in step and marks which
 * items are protected. `restored_messages` and `verify_record` resolve each event identifier the
 * same way: find the admitted event, fetch its material with `get_source`, and parse it as JSON.
 * `verify_record` sets the `transcript_events` that `restored_messages` later reads.
 */
#include "agent-harness/src/session/transcript.hpp"

#include <optional>

#include "agent-harness/src/composition/semantic_pins.hpp"
#include "agent-harness/src/integrity_errors.hpp"
#include "agent-harness/src/json/json_text.hpp"
#include "agent-harness/src/session/message_scans.hpp"
#include "agent-harness/src/session/session.hpp"

namespace agent_harness::session {

namespace ev = agent_frame::event;

// A "tool" role decides at once. Otherwise any block of a "content" array whose "type" is the
// string "tool_result" makes it a tool message. Content that is absent or not an array gives
// false.
bool is_tool_message(const ::json::Value& message) {
  if (message_role(message) == "tool") return true;
  const ::json::Value* content = message.find("content");
  const ::json::Array* blocks = content ? content->as_array() : nullptr;
  if (blocks == nullptr) return false;
  for (const ::json::Value& block : *blocks) {
    const ::json::Value* type = block.find("type");
    if (type != nullptr && type->as_string() != nullptr && *type->as_string() == "tool_result") return true;
  }
  return false;
}

HarnessResult<std::vector<TranscriptItem>> transcript(const Session& s, std::span<const ::json::Value> messages,
                                                      std::span<const codec::Entry> entries) {
  if (auto r = composition::check_semantic_pins(s, entries); !r) return std::unexpected(r.error());
  const std::size_t n = std::min(messages.size(), entries.size());

  std::optional<std::size_t> latest_operator;
  // The backward scan is bounded by n, so an operator message past the shorter list is never
  // chosen. Operator messages that carry call identifiers are skipped, so an earlier plain one can
  // win.
  for (std::size_t i = n; i-- > 0;) {
    // Entries come from the session's own projection: every event is admitted.
    const EventNode& event = s.events.at(entries[i].event);
    if (event.payload.origin == ev::Origin::Operator && message_call_ids(messages[i]).empty()) {
      latest_operator = i;
      break;
    }
  }
  std::optional<std::size_t> last_tool;
  // This search covers every message, not just the first n. With 5 messages, 3 entries and the
  // last tool message at index 4, no item gets this protection.
  for (std::size_t i = messages.size(); i-- > 0;) {
    if (is_tool_message(messages[i])) {
      last_tool = i;
      break;
    }
  }

  const auto& pins = s.composition.pins;
  std::vector<TranscriptItem> items;
  items.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const codec::Entry& e = entries[i];
    TranscriptItem item;
    // The guard keeps the unsigned subtraction from wrapping. A span from 10 to 4 gives 0 bytes
    // instead of a huge count.
    item.bytes = e.span.end >= e.span.start ? e.span.end - e.span.start : 0;
    item.call_ids = message_call_ids(messages[i]);
    item.event = e.event;
    bool pinned = false;
    if (pins)
      for (const auto& [kind, cid] : pins->entries) pinned = pinned || cid == e.event;
    // The conditions are or-ed, so any one of them protects the item. For example, a tool message
    // whose event is absent from `dispatched_events` is protected even when it is neither pinned
    // nor last.
    item.is_protected = pinned || last_tool == i ||
                        (is_tool_message(messages[i]) && !s.exchanges.dispatched_events.contains(e.event)) ||
                        latest_operator == i || e.role == "system" || e.role == "developer";
    items.push_back(std::move(item));
  }
  return items;
}

HarnessResult<std::vector<::json::Value>> restored_messages(const Session& s) {
  // An aborted session yields a Storage error before any event is read.
  if (s.aborted) return std::unexpected(HarnessError::storage(kAbortedText));
  std::vector<::json::Value> out;
  out.reserve(s.transcript.transcript_events.size());
  // The output follows `transcript_events` order. The first missing event, store failure or parse
  // failure returns that error, and no partial list is returned.
  for (const Cid& id : s.transcript.transcript_events) {
    auto it = s.events.find(id);
    if (it == s.events.end()) return std::unexpected(HarnessError::integrity("restored message is not admitted"));
    auto bytes = s.store.get_source(it->second.payload.payload);
    if (!bytes) return std::unexpected(bytes.error());
    auto value = json::parse_value_bytes(*bytes);
    if (!value) return std::unexpected(integrity_from_json_error(value.error()));
    out.push_back(std::move(*value));
  }
  return out;
}

bool is_transcript_message(const ::json::Value& message) {
  if (!message.is_object()) return false;
  const ::json::Value* role = message.find("role");
  if (role != nullptr && role->is_string()) return true;
  const ::json::Value* type = message.find("type");
  const std::string* word = type ? type->as_string() : nullptr;
  return word != nullptr &&
         (*word == "message" || *word == "reasoning" || *word == "function_call" || *word == "function_call_output");
}

HarnessResult<void> verify_record(Session& s, const codec::journal::Transcript& r) {
  // An open tool batch refuses the whole record before any entry is looked at.
  if (auto open = tools::require_no_open_batch(s); !open) return open;
  for (const Cid& id : r.entries) {
    auto it = s.events.find(id);
    if (it == s.events.end()) return std::unexpected(HarnessError::integrity("transcript event is absent"));
    auto bytes = s.store.get_source(it->second.payload.payload);
    if (!bytes) return std::unexpected(bytes.error());
    auto value = json::parse_value_bytes(*bytes);
    if (!value) return std::unexpected(integrity_from_json_error(value.error()));
    // The material must parse as JSON and also pass `is_transcript_message`, otherwise the record
    // is refused.
    if (!is_transcript_message(*value))
      return std::unexpected(HarnessError::integrity("transcript message has no admitted role or item type"));
  }
  // Both sequences are replaced only after every entry has passed, so a refused record leaves the
  // previous ones untouched.
  s.transcript.view_events = r.entries;
  s.transcript.transcript_events = r.entries;
  return {};
}

}  // namespace agent_harness::session
