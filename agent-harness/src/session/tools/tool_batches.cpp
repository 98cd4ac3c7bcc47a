/*
 * Reads and renders the tool slots that the record verifier keeps in a session's tool_batches.
 * find_invocation and require_no_open_batch are the guards that the lifecycle operations and the
 * verifier call first. Both refuse with a storage error once the session is aborted.
 * batch_complete_for answers for one reply, looking only at the latest batch's open count.
 * tool_call_json prints a single slot.
 */
#include "agent-harness/src/session/tools/tool_batches.hpp"

#include "agent-harness/src/session/session.hpp"

namespace agent_harness::session::tools {

namespace {

// Indexed by the CallState value, so the order must match the enum's declaration order;
// HostResolved, the seventh value, maps to index 6.
constexpr std::string_view kCallStateWords[] = {"queued",      "started",   "returned",     "failed",
                                                "not_started", "uncertain", "host_resolved"};

// Writes the identifier as a JSON string, or the literal null when it is absent.
void cid_or_null(std::string& out, const std::optional<Cid>& id) {
  if (id)
    ::json::write_string(out, id->to_string());
  else
    out += "null";
}

}  // namespace

std::string_view call_state_word(CallState state) { return kCallStateWords[static_cast<std::size_t>(state)]; }

HarnessResult<ToolSlot> find_invocation(const Session& s, const Cid& invocation) {
  if (s.aborted) return std::unexpected(HarnessError::storage(kAbortedText));
  auto it = s.tool_batches.slots.find(invocation);
  if (it == s.tool_batches.slots.end()) return std::unexpected(HarnessError::integrity("tool invocation is not admitted"));
  return it->second;
}

HarnessResult<void> require_no_open_batch(const Session& s) {
  if (s.aborted) return std::unexpected(HarnessError::storage(kAbortedText));
  if (s.tool_batches.open_slots != 0)
    return std::unexpected(HarnessError::integrity(
        "tool batch is incomplete; record delivery or interrupt_tool_batch before continuation"));
  return {};
}

// A reply with no recorded batch answers false. Every earlier batch is complete, so open_slots
// must be zero only when the reply's batch starts at latest_batch_start.
bool batch_complete_for(const Session& s, const Cid& reply) {
  const ToolBatches& b = s.tool_batches;
  auto it = b.batch_of_reply.find(reply);
  if (it == b.batch_of_reply.end()) return false;
  // Only the latest batch can be open.
  return it->second != b.latest_batch_start || b.open_slots == 0;
}

std::string tool_call_json(const ToolSlot& slot) {
  std::string out = "{\"id\":";
  ::json::write_string(out, slot.id.to_string());
  out += ",\"reply\":";
  ::json::write_string(out, slot.reply.to_string());
  out += ",\"ordinal\":";
  out += std::to_string(slot.ordinal);
  out += ",\"call\":";
  ::json::write(out, slot.call);
  out += ",\"state\":";
  ::json::write_string(out, call_state_word(slot.state));
  out += ",\"execution\":";
  // The execution class is written as its name from the codec word table, indexed by the enum
  // value, or as null when no native class was recorded.
  if (slot.execution)
    ::json::write_string(out, codec::words_desc<codec::ExecutionClass>.names[static_cast<std::size_t>(*slot.execution)]);
  else
    out += "null";
  out += ",\"returned\":";
  cid_or_null(out, slot.returned);
  out += ",\"retained_sources\":[";
  for (std::size_t i = 0; i < slot.sources.size(); ++i) {
    if (i) out += ',';
    ::json::write_string(out, slot.sources[i].to_string());
  }
  out += "],\"delivery\":";
  cid_or_null(out, slot.delivery);
  out += '}';
  return out;
}

}  // namespace agent_harness::session::tools
