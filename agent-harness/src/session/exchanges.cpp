// Verifier cases of the provider exchange records: replies and their adjudication.
#include "agent-harness/src/session/exchanges.hpp"

#include "agent-harness/src/codec/projection_records.hpp"
#include "agent-harness/src/session/session.hpp"

namespace agent_harness::session {

namespace ev = agent_frame::event;
namespace jr = codec::journal;

namespace {
HarnessError fail(const char* message) { return HarnessError::integrity(message); }
}  // namespace

HarnessResult<void> verify_record(Session& s, const jr::Reply& r) {
  Exchanges& x = s.exchanges;
  if (!x.recorded_requests.contains(r.request)) return std::unexpected(fail("reply names an unrecorded request"));
  auto node = s.check_event_position(r.event);
  if (!node) return std::unexpected(node.error());
  if (node->payload.origin != ev::Origin::Model || !std::holds_alternative<ev::Observation>(node->payload.kind))
    return std::unexpected(fail("reply is not a model observation"));
  auto request = codec::decode_request_record(s.store, r.request);
  if (!request) return std::unexpected(request.error());
  auto projection = codec::decode_projection(s.store, request->projection);
  if (!projection) return std::unexpected(projection.error());
  for (const auto& entry : projection->entries)
    if (!node->parents.contains(entry.event)) return std::unexpected(fail("reply omits dispatched antecedents"));
  for (const auto& entry : projection->entries) x.dispatched_events.insert(entry.event);
  s.events.insert_or_assign(r.event, std::move(*node));
  x.pending_replies.insert(r.event);
  x.recorded_replies.insert(r.event);
  x.current_reply = r.event;
  return {};
}

HarnessResult<void> verify_record(Session& s, const jr::Verdict& r) {
  Exchanges& x = s.exchanges;
  if (!x.pending_replies.contains(r.reply)) return std::unexpected(fail("verdict requires an unadjudicated reply"));
  auto node = s.check_event_position(r.event);
  if (!node) return std::unexpected(node.error());
  const auto* v = std::get_if<ev::Verdict>(&node->payload.kind);
  if (v == nullptr || v->verdict != r.verdict || !node->payload.sources.contains(r.reply))
    return std::unexpected(fail("verdict names another observation"));
  s.events.insert_or_assign(r.event, std::move(*node));
  x.pending_replies.erase(r.reply);
  x.verdicts.insert_or_assign(r.reply, r.verdict);
  return {};
}

HarnessResult<void> verify_record(Session& s, const jr::Failure& r) {
  Exchanges& x = s.exchanges;
  if (!x.pending_replies.contains(r.reply)) return std::unexpected(fail("failure requires an unadjudicated reply"));
  auto node = s.check_event_position(r.event);
  if (!node) return std::unexpected(node.error());
  if (node->payload.origin != ev::Origin::Harness || !node->parents.contains(r.reply))
    return std::unexpected(fail("failure is not parented on its reply"));
  s.events.insert_or_assign(r.event, std::move(*node));
  x.pending_replies.erase(r.reply);
  return {};
}

}  // namespace agent_harness::session
