#include "agent-harness/src/codec/frame_record_readers.hpp"

namespace agent_harness::codec {

HarnessResult<agent_frame::event::EventNode> decode_event(const store::RecordStore& store, const Cid& cid) {
  return load_typed<agent_frame::event::EventNode>(store, cid);
}

HarnessResult<agent_frame::event::RootEvent> decode_root(const store::RecordStore& store, const Cid& cid) {
  return load_typed<agent_frame::event::RootEvent>(store, cid);
}

}  // namespace agent_harness::codec
