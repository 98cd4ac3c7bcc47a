// The admitted events of a session, by identifier. Hashed: every use looks an event up by its
// identifier and none walks the map, so its order decides nothing (a walk would need a sorted
// copy to keep any output deterministic).
#pragma once

#include <unordered_map>

#include "agent-frame/src/event/records.hpp"
#include "agent-harness/src/cid_hash.hpp"
#include "content-codec/cid.hpp"

namespace agent_harness::session {

using EventMap = std::unordered_map<content_codec::Cid, agent_frame::event::EventNode, agent_harness::CidHash>;

}  // namespace agent_harness::session
