// The conversation as the journal holds it: the transcript's events in conversation order, and
// the working message sequence of the current turn, whose last element is the last message.
// Transcript items are one projection's messages as the selection, catalog and composition rules
// see them.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "agent-harness/src/codec/journal_records.hpp"
#include "agent-harness/src/codec/projection_records.hpp"
#include "agent-harness/src/harness_error.hpp"
#include "content-codec/cid.hpp"
#include "platform/json/json.hpp"

namespace agent_harness::session {

class Session;

struct Transcript {
  std::vector<content_codec::Cid> transcript_events;
  std::vector<content_codec::Cid> view_events;
  // The compact text of each re-read page with the retrieval events behind it; filled by
  // applied retrieval records.
  std::map<std::string, std::vector<content_codec::Cid>, std::less<>> retrieval_texts;
};

struct TranscriptItem {
  std::uint64_t bytes = 0;  // span end minus start, 0 when the end lies before the start
  std::set<std::string> call_ids;
  content_codec::Cid event;
  bool is_protected = false;  // pinned input or a result the model has not seen yet
  friend bool operator==(const TranscriptItem&, const TranscriptItem&) = default;
};

// One item per pair of message and entry (the shorter list decides), after the semantic pin
// check. An item is protected when, first match wins: its event is pinned; it is the last tool
// message (searched among all messages); it is a tool message whose event was never
// dispatched; it is the latest operator message without call identifiers; its role is "system"
// or "developer".
HarnessResult<std::vector<TranscriptItem>> transcript(const Session& session, std::span<const ::json::Value> messages,
                                                      std::span<const codec::Entry> entries);

// Whether a message is a tool message: role "tool", or a non-empty "content" array holding a
// "tool_result" block.
bool is_tool_message(const ::json::Value& message);

// The messages of the recorded transcript, each exactly as its event's material holds it.
// Storage when aborted; Integrity "restored message is not admitted"; store and JSON errors.
HarnessResult<std::vector<::json::Value>> restored_messages(const Session& session);

// An admissible transcript message: an object whose "role" is a string, or whose "type" is one of
// "message", "reasoning", "function_call" and "function_call_output".
bool is_transcript_message(const ::json::Value& message);

// Verifier case of a transcript record: no open tool batch; every entry an admitted event whose
// material is an admissible transcript message. Applying it replaces both message sequences.
HarnessResult<void> verify_record(Session& s, const codec::journal::Transcript& r);

}  // namespace agent_harness::session
