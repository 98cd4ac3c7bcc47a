// The admitted events of a session, by identifier (see cid_map.hpp: hashed, unordered, stable
// references).
#pragma once

#include "agent-frame/src/event/records.hpp"
#include "agent-harness/src/cid_map.hpp"

namespace agent_harness::session {

using EventMap = agent_harness::CidMap<agent_frame::event::EventNode>;

}  // namespace agent_harness::session
