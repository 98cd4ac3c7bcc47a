// Store readers of the frame records a session holds: event nodes and root events, each loaded by
// identifier with the digest check, checked for canonical form, read with its typed reader and
// required to re-encode to the stored bytes.
#pragma once

#include "agent-frame/src/event/records.hpp"
#include "agent-harness/src/codec/typed_load.hpp"

namespace agent_harness::codec {

HarnessResult<agent_frame::event::EventNode> decode_event(const store::RecordStore& store, const Cid& cid);
HarnessResult<agent_frame::event::RootEvent> decode_root(const store::RecordStore& store, const Cid& cid);

}  // namespace agent_harness::codec
