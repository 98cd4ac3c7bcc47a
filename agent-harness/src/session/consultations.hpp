// Consultations: the host asks a model about the session itself, an adjudicating model to judge a
// pending reply or a navigating model which retained material matters. The question, each answer
// and each failed attempt are harness interventions at depth 1; an answer is parented on its
// question and on what the question was about, and derives from the latter. Nothing but the
// admitted events changes: an adjudication request leaves its reply pending.
#pragma once

#include <string>
#include <string_view>

#include "agent-harness/src/harness_error.hpp"
#include "content-codec/cid.hpp"

namespace agent_harness::session {

class Session;

// The prompt as an intervention parented on and sourced from a pending reply; Integrity
// "adjudication requires an unadjudicated reply" otherwise.
HarnessResult<content_codec::Cid> record_adjudication_request(Session& s, const content_codec::Cid& reply,
                                                              std::string_view prompt);
// The answer to a recorded request (a harness intervention): parents are the request's sources
// and the request, sources the request's sources. Integrity "navigation reply has no recorded
// request" for anything else. Serves navigation and adjudication alike.
HarnessResult<void> record_navigation_reply(Session& s, const content_codec::Cid& request, std::string_view text);
// A failed consultation: the reply body with the text {"failure": error}.
HarnessResult<void> record_navigation_failure(Session& s, const content_codec::Cid& request,
                                                std::string_view error);

// The compact JSON of {"failure": error}.
std::string failure_text(std::string_view error);

}  // namespace agent_harness::session
