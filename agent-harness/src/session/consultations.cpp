/*
 * Records consultation questions and answers as harness interventions at depth 1. An adjudication
 * request must name a pending reply, and it is parented on and sourced from that reply. A
 * navigation reply or failure must name an existing harness intervention; it copies that request's
 * sources and adds the request as a parent. A failure is simply a reply whose text is {"failure":
 * error}.
 */
#include "agent-harness/src/session/consultations.hpp"

#include "agent-harness/src/session/session.hpp"
#include "content-codec/canonical.hpp"

namespace agent_harness::session {

namespace ev = agent_frame::event;

std::string failure_text(std::string_view error) {
  // write_string appends error as an escaped JSON string; for example, bad gives
  // {"failure":"bad"}.
  std::string out = "{\"failure\":";
  ::json::write_string(out, error);
  out += '}';
  return out;
}

HarnessResult<Cid> record_adjudication_request(Session& s, const Cid& reply, std::string_view prompt) {
  if (!s.exchanges.pending_replies.contains(reply))
    return std::unexpected(HarnessError::integrity("adjudication requires an unadjudicated reply"));
  return record_intervention_event(s, content_codec::as_bytes(prompt), CidSet{reply}, CidSet{reply});
}

HarnessResult<void> record_navigation_reply(Session& s, const Cid& request, std::string_view text) {
  auto it = s.events.find(request);
  // Any recorded harness intervention qualifies, so adjudication requests are answered through the
  // same path.
  if (it == s.events.end() || it->second.payload.origin != Origin::Harness ||
      !std::holds_alternative<ev::Intervention>(it->second.payload.kind))
    return std::unexpected(HarnessError::integrity("navigation reply has no recorded request"));
  CidSet sources = it->second.payload.sources;
  CidSet parents = sources;
  parents.insert(request);
  auto event = record_intervention_event(s, content_codec::as_bytes(text), std::move(parents), std::move(sources));
  if (!event) return std::unexpected(event.error());
  return {};
}

HarnessResult<void> record_navigation_failure(Session& s, const Cid& request, std::string_view error) {
  return record_navigation_reply(s, request, failure_text(error));
}

}  // namespace agent_harness::session
