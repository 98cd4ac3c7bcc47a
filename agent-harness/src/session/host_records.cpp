// Verifier cases of observation, intervention and tool_output records.
#include "agent-harness/src/session/host_records.hpp"

#include "agent-harness/src/session/session.hpp"

namespace agent_harness::session {

namespace ev = agent_frame::event;
namespace jr = codec::journal;

namespace {

HarnessResult<void> observation_or_intervention(Session& s, const Cid& event, bool intervention) {
  auto node = s.check_event_position(event);
  if (!node) return std::unexpected(node.error());
  const auto& kind = node->payload.kind;
  bool ok = intervention ? std::holds_alternative<ev::Intervention>(kind)
                         : std::holds_alternative<ev::Observation>(kind) || std::holds_alternative<ev::Elision>(kind);
  if (!ok) return std::unexpected(HarnessError::integrity("journal record relabels the event operation"));
  if (node->payload.origin == ev::Origin::Operator && std::holds_alternative<ev::Observation>(kind)) {
    if (auto r = tools::require_no_open_batch(s); !r) return r;
    s.active_root = node->payload.root;
  }
  s.events.insert_or_assign(event, std::move(*node));
  return {};
}

}  // namespace

HarnessResult<void> verify_record(Session& s, const jr::Observation& r) {
  return observation_or_intervention(s, r.event, false);
}

HarnessResult<void> verify_record(Session& s, const jr::Intervention& r) {
  return observation_or_intervention(s, r.event, true);
}

HarnessResult<void> verify_record(Session& s, const jr::ToolOutput& r) {
  auto node = s.check_event_position(r.event);
  if (!node) return std::unexpected(node.error());
  const auto& b = node->payload;
  const auto& current = s.exchanges.current_reply;
  if (r.name.empty() || b.origin != ev::Origin::Tool || !std::holds_alternative<ev::Observation>(b.kind) ||
      (current && !node->parents.contains(*current)))
    return std::unexpected(HarnessError::integrity("tool output lacks its name, origin, or invocation parent"));
  s.events.insert_or_assign(r.event, std::move(*node));
  return {};
}

}  // namespace agent_harness::session
