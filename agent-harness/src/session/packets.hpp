// Elided material: the verified unit records and the packets that chain them, each with the
// elision events it closes over. The verifier cases of `unit` and `packet` records live in
// packets.cpp.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "agent-frame/src/event/records.hpp"
#include "agent-harness/src/cid_map.hpp"
#include "agent-harness/src/codec/journal_records.hpp"
#include "agent-harness/src/harness_error.hpp"

namespace agent_harness::session {

class Session;

struct Packets {
  // Looked up by identifier only, never walked.
  agent_harness::CidMap<agent_frame::event::Derivation> admitted_units;
  std::optional<content_codec::Cid> latest_packet;
  std::map<content_codec::Cid, agent_frame::event::PacketNode> packet_units;
  std::map<content_codec::Cid, std::vector<content_codec::Cid>> packet_events;
};

HarnessResult<void> verify_record(Session& s, const codec::journal::Unit& r);
HarnessResult<void> verify_record(Session& s, const codec::journal::Packet& r);

}  // namespace agent_harness::session
