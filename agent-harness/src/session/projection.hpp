// Projection: a caller's message list bound to the session's admitted events by content, one
// entry per message in message order. A message whose canonical bytes match an event of the
// working or recorded transcript that no earlier message of the call took is bound to it; every
// other message is admitted as a new event and journaled, parented on the previous message's
// event. On success the working message sequence becomes the entries' events.
#pragma once

#include <span>
#include <vector>

#include "agent-harness/src/codec/projection_records.hpp"
#include "agent-harness/src/harness_error.hpp"
#include "platform/json/json.hpp"

namespace agent_harness::session {

class Session;

HarnessResult<std::vector<codec::Entry>> build_projection(Session& session, std::span<const ::json::Value> messages);

}  // namespace agent_harness::session
