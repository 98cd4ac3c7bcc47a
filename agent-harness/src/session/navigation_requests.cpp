#include "agent-harness/src/session/navigation_requests.hpp"

#include "agent-harness/src/session/catalog.hpp"
#include "agent-harness/src/session/session.hpp"
#include "content-codec/canonical.hpp"

namespace agent_harness::session {

namespace ev = agent_frame::event;

namespace {

// Original material only: not harness material, not derived (depth above 0), and no re-read or
// elided copy of other material. Retrieval and elision events keep their source's origin and
// depth, so the kind decides for them.
bool relevance_evidence(const ev::EventBody& body) {
  return body.origin != ev::Origin::Harness && body.depth == 0 && !std::holds_alternative<ev::Retrieval>(body.kind) &&
         !std::holds_alternative<ev::Elision>(body.kind);
}

}  // namespace

HarnessResult<Cid> record_navigation_request(Session& s, const ::json::Value& catalog, std::string_view prompt) {
  const ::json::Value* candidates = catalog.is_object() ? catalog.find("candidates") : nullptr;
  const ::json::Array* cards = candidates ? candidates->as_array() : nullptr;
  if (cards == nullptr) return std::unexpected(HarnessError::integrity("catalog has no candidate array"));
  auto cids = catalog_card_cids(*cards);
  if (!cids) return std::unexpected(cids.error());
  const CidSet evidence(cids->begin(), cids->end());
  for (const Cid& id : evidence) {
    auto it = s.events.find(id);
    if (it == s.events.end() || !relevance_evidence(it->second.payload))
      return std::unexpected(HarnessError::access("harness or generated material is not relevance evidence"));
  }
  auto event = s.admit_event(ev::Origin::Harness, ev::Intervention{}, content_codec::as_bytes(prompt), evidence,
                             evidence, 1);
  if (!event) return event;
  if (auto r = s.append(codec::journal::Intervention{*event}); !r) return std::unexpected(r.error());
  return event;
}

}  // namespace agent_harness::session
