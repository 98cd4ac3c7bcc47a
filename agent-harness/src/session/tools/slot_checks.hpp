// The checks over one tool slot that a tool-batch operation runs before it records a step and
// the record verifier runs again when it replays that step, so both reach the same answer: the
// provenance of a return, retained sources, the provider slot and admission terms of a delivery,
// the recovery notice that closes an unfinished call, and the transcript a batch began with.
// None writes anything; every refusal is an Integrity error and store errors pass through.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "agent-frame/src/event/records.hpp"
#include "agent-harness/src/codec/journal_records.hpp"
#include "agent-harness/src/harness_error.hpp"
#include "agent-harness/src/session/tools/tool_batches.hpp"
#include "content-codec/cid.hpp"
#include "platform/json/json.hpp"

namespace agent_harness::session {
class Session;
}

namespace agent_harness::session::tools {

// Admission terms of the next event of a call. `intervention` false means an observation.
struct EventTerms {
  agent_frame::event::Origin origin = agent_frame::event::Origin::Harness;
  bool intervention = true;
  content_codec::CidSet sources;
  content_codec::CidSet parents;
  std::uint32_t depth = 1;
};

// Origin and parents of a return event: tool for observed and failed returns (with their
// retained sources among the parents), harness for retrieval and host returns.
HarnessResult<EventTerms> check_return_provenance(const Session& session, const ToolSlot& slot,
                                                  std::span<const std::uint8_t> bytes,
                                                  std::span<const content_codec::Cid> sources, codec::ToolReturnKind kind);
// No repeats; each source an admitted tool observation parented on the slot's reply.
HarnessResult<void> check_retained_sources(const Session& session, const ToolSlot& slot,
                                           std::span<const content_codec::Cid> sources);
// Sources may join an undelivered tool-origin return, each at most once.
HarnessResult<void> check_source_attachment(const Session& session, const ToolSlot& slot,
                                            std::span<const content_codec::Cid> sources);
// The slot is unanswered, every earlier invocation is answered, and the message has the result
// shape of the recorded provider format with the call's ID.
HarnessResult<void> check_delivery_slot(const Session& session, const ToolSlot& slot, const ::json::Value& message);
// Terms of a delivered event (parents left empty: they are {invocation, return event}).
HarnessResult<EventTerms> check_delivery_source(const Session& session, const ToolSlot& slot,
                                                const ::json::Value& message);
// The synthetic tool result that closes the slot in its state, in the recorded provider format.
HarnessResult<::json::Value> recovery_notice(const Session& session, const ToolSlot& slot, std::string_view reason);
// Parents and sources of a closure event: {invocation, return event, retained sources}, sourced
// on the return when it is at depth 0. Origin harness, intervention, depth 1.
EventTerms call_parent_set(const Session& session, const ToolSlot& slot);
// The messages a batch began with, read back from the entries' events.
HarnessResult<std::vector<::json::Value>> check_batch_transcript(const Session& session,
                                                                 std::span<const content_codec::Cid> entries);

}  // namespace agent_harness::session::tools
