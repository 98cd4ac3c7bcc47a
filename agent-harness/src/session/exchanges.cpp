// Replies and their adjudication: the recording operations and the verifier cases of the
// records they append.
#include "agent-harness/src/session/exchanges.hpp"

#include "agent-harness/src/codec/projection_records.hpp"
#include "agent-harness/src/codec/typed_load.hpp"
#include "agent-harness/src/integrity_errors.hpp"
#include "agent-harness/src/json/json_text.hpp"
#include "agent-harness/src/session/session.hpp"
#include "content-codec/canonical.hpp"
#include "platform/json/messages.hpp"

namespace agent_harness::session {

namespace ev = agent_frame::event;
namespace jr = codec::journal;
using codec::ControlOutcome;

namespace {

// Wraps a fixed message as an integrity error.
HarnessError fail(const char* message) { return HarnessError::integrity(message); }

bool is_model_observation(const EventNode& node) {
  return node.payload.origin == Origin::Model && std::holds_alternative<ev::Observation>(node.payload.kind);
}

// The events of the entries of the projection the request was rendered from.
HarnessResult<CidSet> projected_events(const Session& s, const Cid& request) {
  // Goes from the request record to its projection and gathers each entry's event; these become a
  // reply's parents, and decoding errors pass through.
  auto record = codec::decode_request_record(s.store, request);
  if (!record) return std::unexpected(record.error());
  auto projection = codec::decode_projection(s.store, record->projection);
  if (!projection) return std::unexpected(projection.error());
  CidSet events;
  for (const auto& entry : projection->entries) events.insert(entry.event);
  return events;
}

HarnessResult<Cid> admit(Session& s, Origin origin, const ev::EventKind& kind, std::string_view payload,
                         const Cid& reply, bool sourced, std::uint32_t depth) {
  // The reply is always the only parent; it is also the only source when sourced is true, and
  // otherwise there are no sources.
  return s.admit_event(origin, kind, content_codec::as_bytes(payload), CidSet{reply},
                       sourced ? CidSet{reply} : CidSet{}, depth);
}

// A terminal outcome admits no second one, except incomplete, cancelled or failed after continue
// or tool dispatch.
bool follows(ControlOutcome earlier, ControlOutcome later) {
  // For example, Continue then Failed is allowed, while Continue then Continue, or Deliver then
  // anything, is rejected.
  return (earlier == ControlOutcome::Continue || earlier == ControlOutcome::ToolDispatch) &&
         (later == ControlOutcome::Incomplete || later == ControlOutcome::Cancelled || later == ControlOutcome::Failed);
}

}  // namespace

std::string assistant_envelope(std::string_view text) {
  // For example, hi gives {"content":"hi","role":"assistant"}, with the keys in this order.
  std::string out = "{\"content\":";
  ::json::write_string(out, text);
  out += ",\"role\":\"assistant\"}";
  return out;
}

// ---------------------------------------------------------------- recording

HarnessResult<Cid> record_reply(Session& s, const Cid& request, content_codec::ByteView bytes) {
  // An unknown request is an access error, not an integrity error.
  if (!s.requests.recorded_requests.contains(request))
    return std::unexpected(HarnessError::access("reply has no admitted request"));
  auto parents = projected_events(s, request);
  if (!parents) return std::unexpected(parents.error());
  // A reply is a model observation at depth 0, parented on every projected event and with no
  // sources; the Reply record is appended only after admission succeeds.
  auto event = s.admit_event(Origin::Model, ev::Observation{}, bytes, std::move(*parents), {}, 0);
  if (!event) return event;
  if (auto r = s.append(jr::Reply{*event, request}); !r) return std::unexpected(r.error());
  return event;
}

HarnessResult<Cid> record_model_message(Session& s, const Cid& reply, std::string_view text) {
  const Exchanges& x = s.exchanges;
  // Each pending reply may carry one model text.
  if (!x.pending_replies.contains(reply) || x.replies_with_text.contains(reply))
    return std::unexpected(fail("model text requires an unadjudicated reply"));
  // The text is parented on the reply but not sourced from it.
  auto event = admit(s, Origin::Model, ev::Observation{}, assistant_envelope(text), reply, false, 0);
  if (!event) return event;
  if (auto r = s.append(jr::ModelMessage{*event, reply}); !r) return std::unexpected(r.error());
  return event;
}

HarnessResult<void> record_verdict(Session& s, const Cid& reply, ev::VerdictClass verdict) {
  if (!s.exchanges.pending_replies.contains(reply))
    return std::unexpected(fail("verdict requires an unadjudicated observation"));
  std::string payload;
  ::json::write_string(payload, codec::words_desc<ev::VerdictClass>.names[static_cast<std::size_t>(verdict)]);
  auto event = admit(s, Origin::Harness, ev::Verdict{verdict}, payload, reply, true, 1);
  if (!event) return std::unexpected(event.error());
  return s.append(jr::Verdict{*event, reply, verdict});
}

HarnessResult<void> record_failure(Session& s, const Cid& reply, std::string_view error) {
  if (!s.exchanges.pending_replies.contains(reply))
    return std::unexpected(fail("failure requires an unadjudicated observation"));
  // The raw error text is the payload, parented on the reply but not sourced from it.
  auto event = admit(s, Origin::Harness, ev::Intervention{}, error, reply, false, 1);
  if (!event) return std::unexpected(event.error());
  return s.append(jr::Failure{*event, reply});
}

HarnessResult<void> record_outcome(Session& s, const Cid& reply, std::string_view outcome,
                                   std::string_view delivered) {
  const auto words = codec::words_desc<ControlOutcome>.names;
  auto index = codec::find_name(outcome, words);
  // An unknown outcome name yields the variant error text listing the known names.
  if (!index) return std::unexpected(fail(::json::unknown_variant(outcome, words).message.c_str()));
  const auto control = static_cast<ControlOutcome>(*index);
  if (control == ControlOutcome::ToolDispatch)
    return std::unexpected(fail("tool dispatch requires normalized call records"));
  auto it = s.events.find(reply);
  if (it == s.events.end()) return std::unexpected(fail("outcome observation is absent"));
  // The reply need only be a model observation; it need not be pending.
  if (!is_model_observation(it->second)) return std::unexpected(fail("outcome must name a model observation"));
  // The delivered text is wrapped as an assistant message and sourced from the reply at depth 1.
  auto event = admit(s, Origin::Harness, ev::Intervention{}, assistant_envelope(delivered), reply, true, 1);
  if (!event) return std::unexpected(event.error());
  return s.append(jr::Outcome{*event, reply, control});
}

// ---------------------------------------------------------------- verifier cases

HarnessResult<void> verify_record(Session& s, const jr::Reply& r) {
  Exchanges& x = s.exchanges;
  if (!s.requests.recorded_requests.contains(r.request))
    return std::unexpected(fail("reply names an unrecorded request"));
  auto node = s.check_event_position(r.event);
  if (!node) return std::unexpected(node.error());
  if (!is_model_observation(*node)) return std::unexpected(fail("reply is not a model observation"));
  auto request = codec::decode_request_record(s.store, r.request);
  if (!request) return std::unexpected(request.error());
  auto projection = codec::decode_projection(s.store, request->projection);
  if (!projection) return std::unexpected(projection.error());
  for (const auto& entry : projection->entries)
    if (!node->parents.contains(entry.event)) return std::unexpected(fail("reply omits dispatched antecedents"));
  // State changes only after every check passes: the projected events count as dispatched, and the
  // reply becomes pending, recorded and current.
  for (const auto& entry : projection->entries) x.dispatched_events.insert(entry.event);
  s.events.insert_or_assign(r.event, std::move(*node));
  x.pending_replies.insert(r.event);
  x.recorded_replies.insert(r.event);
  x.current_reply = r.event;
  return {};
}

HarnessResult<void> verify_record(Session& s, const jr::ModelMessage& r) {
  Exchanges& x = s.exchanges;
  // Model text is refused while a tool batch is open.
  if (auto open = tools::require_no_open_batch(s); !open) return open;
  auto node = s.check_event_position(r.event);
  if (!node) return std::unexpected(node.error());
  auto material = s.store.get_source(node->payload.payload);
  if (!material) return std::unexpected(material.error());
  auto value = json::parse_value_bytes(*material);
  if (!value) return std::unexpected(integrity_from_json_error(value.error()));
  const ::json::Value* role = value->find("role");
  const ::json::Value* content = value->find("content");
  // The reply must be recorded and still without text, and the payload must be a JSON object with
  // role "assistant" and string content. Unlike record_model_message, this check does not require
  // the reply to be pending.
  if (x.replies_with_text.contains(r.reply) || !x.recorded_replies.contains(r.reply) || !is_model_observation(*node) ||
      !node->parents.contains(r.reply) || role == nullptr || role->as_string() == nullptr ||
      *role->as_string() != "assistant" || content == nullptr || !content->is_string())
    return std::unexpected(fail("model message lacks its observed reply or assistant text"));
  s.events.insert_or_assign(r.event, std::move(*node));
  x.replies_with_text.insert(r.reply);
  // The model message, not the reply, is added to both the view and the transcript lists.
  s.transcript.view_events.push_back(r.event);
  s.transcript.transcript_events.push_back(r.event);
  return {};
}

HarnessResult<void> verify_record(Session& s, const jr::Verdict& r) {
  Exchanges& x = s.exchanges;
  if (!x.pending_replies.contains(r.reply)) return std::unexpected(fail("verdict requires an unadjudicated reply"));
  auto node = s.check_event_position(r.event);
  if (!node) return std::unexpected(node.error());
  const auto* v = std::get_if<ev::Verdict>(&node->payload.kind);
  // The admitted event must be a verdict of the same class, sourced from the reply.
  if (v == nullptr || v->verdict != r.verdict || !node->payload.sources.contains(r.reply))
    return std::unexpected(fail("verdict names another observation"));
  s.events.insert_or_assign(r.event, std::move(*node));
  // Adjudication ends the reply's pending state, and its verdict is kept for the outcome checks.
  x.pending_replies.erase(r.reply);
  x.verdicts.insert_or_assign(r.reply, r.verdict);
  return {};
}

HarnessResult<void> verify_record(Session& s, const jr::Failure& r) {
  Exchanges& x = s.exchanges;
  if (!x.pending_replies.contains(r.reply)) return std::unexpected(fail("failure requires an unadjudicated reply"));
  auto node = s.check_event_position(r.event);
  if (!node) return std::unexpected(node.error());
  // Only harness origin and the reply as a parent are checked; the event kind is not.
  if (node->payload.origin != Origin::Harness || !node->parents.contains(r.reply))
    return std::unexpected(fail("failure is not parented on its reply"));
  s.events.insert_or_assign(r.event, std::move(*node));
  x.pending_replies.erase(r.reply);
  return {};
}

HarnessResult<void> verify_record(Session& s, const jr::Outcome& r) {
  Exchanges& x = s.exchanges;
  auto reply = s.events.find(r.reply);
  if (!x.recorded_replies.contains(r.reply) || reply == s.events.end() || !is_model_observation(reply->second))
    return std::unexpected(fail("control outcome requires a recorded model reply"));
  // The operator-wait exemption: the reply's tool batch is complete.
  auto earlier = x.outcomes.find(r.reply);
  // For example, a reply whose outcome was ToolDispatch and whose batch is complete may move to
  // AwaitOperator without a question verdict.
  const bool exempt = r.control == ControlOutcome::AwaitOperator && earlier != x.outcomes.end() &&
                      earlier->second == ControlOutcome::ToolDispatch && tools::batch_complete_for(s, r.reply);
  // A reply's first outcome always passes here; later ones must be exempt or follow the earlier
  // one.
  if (earlier != x.outcomes.end() && !exempt && !follows(earlier->second, r.control))
    return std::unexpected(fail("reply already has a terminal control outcome"));
  auto node = s.check_event_position(r.event);
  if (!node) return std::unexpected(node.error());
  if (!node->payload.sources.contains(r.reply) || node->payload.origin != Origin::Harness ||
      (exempt && !std::holds_alternative<ev::Intervention>(node->payload.kind)))
    return std::unexpected(fail("control outcome has no model observation source"));
  auto verdict = x.verdicts.find(r.reply);
  auto has_verdict = [&](ev::VerdictClass v) { return verdict != x.verdicts.end() && verdict->second == v; };
  // This check comes after the position check, so an event at the wrong position reports that
  // failure first.
  if (r.control == ControlOutcome::ToolDispatch) return std::unexpected(fail("tool dispatch requires a lifecycle batch"));
  if (r.control == ControlOutcome::AwaitOperator && !exempt && !has_verdict(ev::VerdictClass::Question))
    return std::unexpected(fail("awaiting operator requires a question verdict"));
  // Delivery needs an answer verdict even if an earlier outcome exists.
  if (r.control == ControlOutcome::Deliver && !has_verdict(ev::VerdictClass::Answer))
    return std::unexpected(fail("delivery requires an admitted answer verdict"));
  s.events.insert_or_assign(r.event, std::move(*node));
  // The outcome replaces any earlier one for the reply, and the reply stops being pending.
  x.pending_replies.erase(r.reply);
  x.outcomes.insert_or_assign(r.reply, r.control);
  return {};
}

}  // namespace agent_harness::session
