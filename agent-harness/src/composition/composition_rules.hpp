// The composition rules that several record kinds share: the verification of a view, the
// accepted composition and its view, and the attribution of a request to a composition. Every
// rule only reads the session and the store.
#pragma once

#include <optional>

#include "agent-harness/src/codec/projection_records.hpp"
#include "agent-harness/src/codec/proposal_records.hpp"
#include "agent-harness/src/harness_error.hpp"

namespace agent_harness::session {
class Session;
}

namespace agent_harness::composition {

// Reads the view and proves each entry an admitted, unsubstituted, unrepeated, complete message
// occurrence, then that the view renders; gives the view.
HarnessResult<codec::Projection> check_composition_sources(const session::Session& session,
                                                           const content_codec::Cid& view);
// The accepted decision while its root, pin revision and context revision are still the
// session's; none otherwise.
const codec::Decision* accepted_composition(const session::Session& session);
// The view a new catalog starts from: the accepted decision's, else the last request's.
HarnessResult<content_codec::Cid> accepted_view(const session::Session& session);
// The decision a request built on `projection` is attributed to, or none.
HarnessResult<std::optional<content_codec::Cid>> check_request_matches_composition(
    const session::Session& session, const content_codec::Cid& projection);
// The request's recorded composition must be the derived attribution.
HarnessResult<void> check_request_binding(const session::Session& session, const codec::RequestRecord& request);
// Whether `projection` is not the view of the accepted composition (true when there is none).
bool differs_from_accepted(const session::Session& session, const content_codec::Cid& projection);

}  // namespace agent_harness::composition
