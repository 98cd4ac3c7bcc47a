// Verifier case of request_intervention records: a harness intervention that belongs to a
// recorded request, whose antecedents are exactly the events that request showed the model.
#include "agent-harness/src/codec/frame_record_readers.hpp"
#include "agent-harness/src/composition/check_dispatch.hpp"
#include "agent-harness/src/composition/verify/composition_cases.hpp"
#include "agent-harness/src/identifier_sets.hpp"
#include "agent-harness/src/session/session.hpp"

namespace agent_harness::composition::verify {

namespace ev = agent_frame::event;

// Checks, in order, that the request was recorded, that its projection was recorded and that the
// request passes check_dispatch. It then checks the event's position and its body, and only then
// stores the event.
HarnessResult<void> verify_record(session::Session& s, const codec::journal::RequestIntervention& r) {
  if (!s.requests.recorded_requests.contains(r.request))
    return std::unexpected(HarnessError::access("intervention has no admitted request"));
  auto request = codec::decode_request_record(s.store, r.request);
  if (!request) return std::unexpected(request.error());
  if (!s.requests.recorded_projections.contains(request->projection))
    return std::unexpected(HarnessError::integrity("request intervention has no admitted projection"));
  if (auto bytes = check_dispatch(s.store, *request); !bytes) return std::unexpected(bytes.error());
  auto projection = codec::decode_projection(s.store, request->projection);
  if (!projection) return std::unexpected(projection.error());
  auto node = s.check_event_position(r.event);
  if (!node) return std::unexpected(node.error());
  const ev::EventBody& body = node->payload;
  if (body.origin != ev::Origin::Harness || !std::holds_alternative<ev::Intervention>(body.kind) ||
      !body.sources.empty() || node->parents != entry_cids_to_set(projection->entries))
    return std::unexpected(HarnessError::integrity("request intervention has invalid provenance or antecedents"));
  // The event is admitted only after every check passes. insert_or_assign replaces any node
  // already stored under the same identifier.
  s.events.insert_or_assign(r.event, std::move(*node));
  return {};
}

}  // namespace agent_harness::composition::verify
