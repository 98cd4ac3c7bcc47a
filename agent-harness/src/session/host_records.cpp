// Host interventions, envelopes, retained tool output and declared transcripts; the verifier cases
// of observation, intervention and tool_output records.
#include "agent-harness/src/session/host_records.hpp"

#include "agent-harness/src/session/message_scans.hpp"
#include "agent-harness/src/session/projection.hpp"
#include "agent-harness/src/session/session.hpp"
#include "content-codec/canonical.hpp"

namespace agent_harness::session {

namespace ev = agent_frame::event;
namespace jr = codec::journal;

namespace {

// Shared replay of observation and intervention records. The event must pass check_event_position,
// and its payload kind must agree with the record: an Intervention for intervention records, or an
// Observation or Elision for observation records. Otherwise the record is refused with Integrity
// and the session is left unchanged.
HarnessResult<void> observation_or_intervention(Session& s, const Cid& event, bool intervention) {
  auto node = s.check_event_position(event);
  if (!node) return std::unexpected(node.error());
  const auto& kind = node->payload.kind;
  bool ok = intervention ? std::holds_alternative<ev::Intervention>(kind)
                         : std::holds_alternative<ev::Observation>(kind) || std::holds_alternative<ev::Elision>(kind);
  if (!ok) return std::unexpected(HarnessError::integrity("journal record relabels the event operation"));
  // Only an operator Observation moves the session to a new root, and only while no tool batch is
  // open. Elisions and observations from other origins leave active_root as it is.
  if (node->payload.origin == ev::Origin::Operator && std::holds_alternative<ev::Observation>(kind)) {
    if (auto r = tools::require_no_open_batch(s); !r) return r;
    s.active_root = node->payload.root;
  }
  // The checked node is stored only after every check has passed. A node already present under the
  // same cid is overwritten, not duplicated.
  s.events.insert_or_assign(event, std::move(*node));
  return {};
}

}  // namespace

// ---------------------------------------------------------------- recording

HarnessResult<Cid> record_intervention_event(Session& s, content_codec::ByteView payload, CidSet parents,
                                             CidSet sources) {
  // Admission comes before the append, so a refused admission journals nothing. If the append
  // fails, Session::append marks the session aborted.
  auto event = s.admit_event(Origin::Harness, ev::Intervention{}, payload, std::move(parents), std::move(sources), 1);
  if (!event) return event;
  if (auto r = s.append(jr::Intervention{*event}); !r) return std::unexpected(r.error());
  return event;
}

HarnessResult<Cid> record_intervention(Session& s, std::string_view text, const Cid& parent) {
  return record_intervention_event(s, content_codec::as_bytes(text), CidSet{parent}, {});
}

HarnessResult<Cid> record_host_envelope(Session& s, const ::json::Value& message, const Cid& parent) {
  // The open-batch check runs before the role check, so while a batch is open even a message with
  // a wrong role is refused as a batch error.
  if (auto r = tools::require_no_open_batch(s); !r) return std::unexpected(r.error());
  // message_role yields "user" for any value that is not an object, so a bare string or number
  // passes this check as a user message.
  const std::string_view role = message_role(message);
  if (role != "user" && role != "tool")
    return std::unexpected(HarnessError::integrity("host envelope must be a user or tool message"));
  const std::string text = ::json::write(message);
  auto event = record_intervention_event(s, content_codec::as_bytes(text), CidSet{parent}, {});
  if (!event) return event;
  // view_events is extended only here, not in record_intervention, and only after the record has
  // been journaled.
  s.transcript.view_events.push_back(*event);
  return event;
}

HarnessResult<Cid> record_host_message(Session& s, std::string_view text, const Cid& parent) {
  ::json::Object message;
  message.insert_or_assign("content", ::json::Value(std::string(text)));
  message.insert_or_assign("role", ::json::Value(std::string("user")));
  return record_host_envelope(s, ::json::Value(std::move(message)), parent);
}

HarnessResult<Cid> retain_tool_output(Session& s, std::string_view name, content_codec::ByteView bytes) {
  if (name.empty()) return std::unexpected(HarnessError::integrity("tool output requires a name"));
  CidSet parents;
  // With no current reply the output gets no parents. In that case the ToolOutput verifier below
  // does not demand an invocation parent either.
  if (const auto& reply = s.exchanges.current_reply) parents.insert(*reply);
  auto event = s.admit_event(Origin::Tool, ev::Observation{}, bytes, std::move(parents), {}, 0);
  if (!event) return event;
  if (auto r = s.append(jr::ToolOutput{*event, std::string(name)}); !r) return std::unexpected(r.error());
  return event;
}

HarnessResult<void> record_messages(Session& s, std::span<const ::json::Value> messages) {
  if (auto r = tools::require_no_open_batch(s); !r) return r;
  // The transcript record would be refused for such a message after the projection journaled it,
  // aborting the session; refusing up front leaves the session as it was.
  for (const ::json::Value& message : messages)
    if (!is_transcript_message(message))
      return std::unexpected(HarnessError::integrity("transcript message has no admitted role or item type"));
  // build_projection can admit and journal new events before the transcript record is appended.
  // This is why every message is validated before this call.
  auto entries = build_projection(s, messages);
  if (!entries) return std::unexpected(entries.error());
  jr::Transcript record;
  record.entries.reserve(entries->size());
  // The transcript record keeps only the event cid of each entry, in projection order.
  for (const codec::Entry& e : *entries) record.entries.push_back(e.event);
  return s.append(std::move(record));
}

// ---------------------------------------------------------------- verifier cases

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
  // Example: output retained while a reply is current has that reply as a parent and passes when
  // the same reply is current at replay. Output retained with no current reply has no parents and
  // passes only if no reply is current at replay.
  if (r.name.empty() || b.origin != ev::Origin::Tool || !std::holds_alternative<ev::Observation>(b.kind) ||
      (current && !node->parents.contains(*current)))
    return std::unexpected(HarnessError::integrity("tool output lacks its name, origin, or invocation parent"));
  // The node is stored only after the name, origin, kind and parent checks have all passed.
  s.events.insert_or_assign(r.event, std::move(*node));
  return {};
}

}  // namespace agent_harness::session
