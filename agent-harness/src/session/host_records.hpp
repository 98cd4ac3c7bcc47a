// Material the host puts into a session besides model replies: its own interventions (text tied
// to the event that caused it), the messages it addresses to the model as the user or a tool
// (host envelopes), raw tool output retained under a name, and the message list it declares to be
// the transcript. Each operation checks its preconditions first (a refusal changes nothing),
// admits one event and appends one record; the verifier cases of those records live here too.
#pragma once

#include <span>
#include <string_view>

#include "agent-harness/src/codec/journal_records.hpp"
#include "agent-harness/src/harness_error.hpp"
#include "content-codec/cid.hpp"
#include "platform/json/json.hpp"

namespace agent_harness::session {

class Session;

// A harness intervention at depth 1 carrying `payload`, with the given causal parents and
// derivation sources, journaled by an `intervention` record. Every intervention the host or the
// harness records goes through here.
HarnessResult<content_codec::Cid> record_intervention_event(Session& s, content_codec::ByteView payload,
                                                            content_codec::CidSet parents,
                                                            content_codec::CidSet sources);
// The text as an intervention parented on `parent`; no tool batch is consulted.
HarnessResult<content_codec::Cid> record_intervention(Session& s, std::string_view text,
                                                      const content_codec::Cid& parent);
// A user or tool message (a value that is no object counts as a user message) as an intervention
// whose payload is its compact JSON; it becomes the last message of the working sequence, not
// part of the recorded transcript. Refused while a tool batch is open, then for another role.
HarnessResult<content_codec::Cid> record_host_envelope(Session& s, const ::json::Value& message,
                                                       const content_codec::Cid& parent);
// {"content": text, "role": "user"} recorded as a host envelope.
HarnessResult<content_codec::Cid> record_host_message(Session& s, std::string_view text,
                                                      const content_codec::Cid& parent);
// A tool observation of the bytes, parented on the current reply when there is one, journaled
// with its name; Integrity "tool output requires a name" for an empty name (blanks count).
HarnessResult<content_codec::Cid> retain_tool_output(Session& s, std::string_view name,
                                                     content_codec::ByteView bytes);
// Binds the messages to admitted events as a projection does (admitting and journaling the new
// ones), then declares them the transcript with one `transcript` record. A message that is no
// admissible transcript message is refused before anything is admitted.
HarnessResult<void> record_messages(Session& s, std::span<const ::json::Value> messages);

HarnessResult<void> verify_record(Session& s, const codec::journal::Observation& r);
HarnessResult<void> verify_record(Session& s, const codec::journal::Intervention& r);
HarnessResult<void> verify_record(Session& s, const codec::journal::ToolOutput& r);

}  // namespace agent_harness::session
