// Tool slots: what the journal has proved about every tool call of every batch. A slot is
// created by the `tool_batch` record that admits its invocation and changed only by the
// `tool_call` records that name it, as the record verifier applies them (tool_verification.cpp).
//
// A batch is open while some slot has no delivery. A batch cannot begin while another is open,
// so only the latest batch can be open: the guard and the delivery-order check look at the
// latest batch alone and cost nothing over a long run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent-harness/src/codec/journal_records.hpp"
#include "agent-harness/src/harness_error.hpp"
#include "content-codec/cid.hpp"
#include "platform/json/json.hpp"

namespace agent_harness::session {
class Session;
}

namespace agent_harness::session::tools {

enum class CallState : std::uint8_t { Queued, Started, Returned, Failed, NotStarted, Uncertain, HostResolved };

// "queued", "started", ... in declaration order.
std::string_view call_state_word(CallState state);

struct ToolSlot {
  content_codec::Cid id;     // the invocation event
  content_codec::Cid reply;  // the model reply whose calls the batch records
  std::uint64_t ordinal = 0;
  ::json::Value call;  // normalized admission shape
  CallState state = CallState::Queued;
  std::optional<codec::ExecutionClass> execution;
  std::optional<content_codec::Cid> returned;
  std::vector<content_codec::Cid> sources;
  std::optional<content_codec::Cid> delivery;
  std::size_t position = 0;  // index in the invocation order
};

struct ToolBatches {
  std::map<content_codec::Cid, ToolSlot> slots;
  // Every invocation in the order batches and their calls were recorded; never cleared.
  std::vector<content_codec::Cid> invocation_order;
  // Where the latest batch begins in the invocation order, and how many of its slots lack a
  // delivery (every earlier batch is complete).
  std::size_t latest_batch_start = 0;
  std::size_t open_slots = 0;
  // The start of each reply's batch in the invocation order.
  std::map<content_codec::Cid, std::size_t> batch_of_reply;
};

// A copy of the invocation's slot. Storage when aborted; Integrity "tool invocation is not
// admitted" for an identifier without a slot.
HarnessResult<ToolSlot> find_invocation(const Session& session, const content_codec::Cid& invocation);
// Refuses while the session is aborted or some tool slot has no delivery.
HarnessResult<void> require_no_open_batch(const Session& session);
// Whether some tool slot belongs to `reply` and every such slot has its delivery.
bool batch_complete_for(const Session& session, const content_codec::Cid& reply);

// The slot as compact JSON, keys in the order id, reply, ordinal, call, state, execution,
// returned, retained_sources, delivery.
std::string tool_call_json(const ToolSlot& slot);

}  // namespace agent_harness::session::tools
