// The tool-batch lifecycle: a reply's calls journaled as one batch before the host runs any of
// them, then every step of every call (start, return, retained sources, and the delivery, host
// resolution or recovery notice that answers it), and the verifier cases of the `tool_batch` and
// `tool_call` records those steps append.
//
// Each operation works on a copy of its slot and checks its own rules first, so a refusal leaves
// the session as it was; the slot itself changes only when the verifier applies the appended
// record. After the commit prologue (aborted check, writer check) of record_tool_return,
// record_tool_delivery, resolve_tool_call and interrupt_tool_batch, any failure aborts the
// session.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "agent-harness/src/codec/journal_records.hpp"
#include "agent-harness/src/harness_error.hpp"
#include "content-codec/cid.hpp"
#include "platform/json/json.hpp"

namespace agent_harness::session {

class Session;

// What a call returned, as the host classifies it. A native execution class fixes the kind:
// failed for "failed" and "timed_out", observed otherwise.
struct ToolReturn {
  codec::ToolReturnKind kind = codec::ToolReturnKind::Observed;
  std::vector<content_codec::Cid> sources;  // observed and failed returns only
  std::optional<codec::ExecutionClass> execution;

  static ToolReturn native(codec::ExecutionClass execution, std::vector<content_codec::Cid> sources);
};

// The reason restore closes a batch its writer left open with.
inline constexpr std::string_view kResumedReason = "resumed after the previous writer stopped";

// The invocations of `calls`, in order, once the batch is journaled.
HarnessResult<std::vector<content_codec::Cid>> begin_tool_batch(Session& s, const content_codec::Cid& reply,
                                                                std::span<const ::json::Value> calls,
                                                                std::span<const ::json::Value> messages);
HarnessResult<void> start_tool_call(Session& s, const content_codec::Cid& invocation);
// The return event.
HarnessResult<content_codec::Cid> record_tool_return(Session& s, const content_codec::Cid& invocation,
                                                     std::span<const std::uint8_t> bytes, const ToolReturn& form);
HarnessResult<void> record_tool_sources(Session& s, const content_codec::Cid& invocation,
                                        std::span<const content_codec::Cid> sources);
HarnessResult<void> record_tool_delivery(Session& s, const content_codec::Cid& invocation, const ::json::Value& message);
HarnessResult<void> resolve_tool_call(Session& s, const content_codec::Cid& invocation, const ::json::Value& message);
// Closes every unanswered slot with its recovery notice; the restored transcript afterwards.
HarnessResult<std::vector<::json::Value>> interrupt_tool_batch(Session& s, std::string_view reason);

HarnessResult<void> verify_record(Session& s, const codec::journal::ToolBatch& r);
HarnessResult<void> verify_record(Session& s, const codec::journal::ToolCall& r);

}  // namespace agent_harness::session
