// The `Event` class: one admitted frame event node, fixed at construction. Every constructor
// (from body JSON and parent events, from node JSON, from canonical bytes) ends in event
// admission against the parent events the caller hands in.
#pragma once

#include <map>
#include <span>

#include "agent-frame/src/event/records.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace agent_harness_py::frame {

// The class, its class object created on first use.
pyffi::Class<agent_frame::event::EventNode>& event_class();

// The parent index: event id (recomputed) to a copy of each given event's node.
using ParentIndex = std::map<content_codec::Cid, agent_frame::event::EventNode>;
pyffi::Result<ParentIndex> collect_parent_events(std::span<const pyffi::Ref> events);

// Canonical check, typed read, re-encoding comparison, then admission against the parents.
pyffi::Result<agent_frame::event::EventNode> event_from_canonical(content_codec::ByteView bytes,
                                                                  const ParentIndex& parents);

}  // namespace agent_harness_py::frame
