// A navigating model's question, journaled before it is asked: one harness intervention whose
// causal parents and sources are exactly the ordinary events the shown catalog page offered, so
// the model's answer can be tied to the evidence it was given. It is charged no budget.
#pragma once

#include <string_view>

#include "agent-harness/src/harness_error.hpp"
#include "content-codec/cid.hpp"
#include "platform/json/json.hpp"

namespace agent_harness::session {

class Session;

// Integrity "catalog has no candidate array", the card readers' errors, Access "harness or
// generated material is not relevance evidence" for a card naming anything but an admitted
// ordinary event (a retrieval or elision event is a copy of other material, whatever its depth);
// then the intervention of the prompt's bytes at depth 1.
HarnessResult<content_codec::Cid> record_navigation_request(Session& s, const ::json::Value& catalog,
                                                            std::string_view prompt);

}  // namespace agent_harness::session
