// Verifier cases of unit and packet records.
#include "agent-harness/src/session/packets.hpp"

#include "agent-frame/src/event/encode.hpp"
#include "agent-harness/src/codec/typed_load.hpp"
#include "agent-harness/src/integrity_errors.hpp"
#include "agent-harness/src/session/session.hpp"

namespace agent_harness::session {

namespace ev = agent_frame::event;
namespace jr = codec::journal;

HarnessResult<void> verify_record(Session& s, const jr::Unit& r) {
  auto u = verify_unit_record(s.store, r.unit);
  if (!u) return std::unexpected(u.error());
  s.packets.admitted_units.insert_or_assign(r.unit, *u);
  return {};
}

HarnessResult<void> verify_record(Session& s, const jr::Packet& r) {
  Packets& p = s.packets;
  auto bytes = s.store.load_record_verified(r.packet);
  if (!bytes) return std::unexpected(codec_error_to_harness_error(bytes.error()));
  auto node = codec::read_stored_record<ev::PacketNode>(*bytes, r.packet);
  if (!node) return std::unexpected(codec_error_to_harness_error(node.error()));
  auto chained = agent_frame::check_packet_parents(std::move(*node));
  if (!chained) return std::unexpected(integrity_packet_parents(chained.error()));
  const auto& units = chained->payload.units;
  std::optional<Cid> parent;
  if (!chained->parents.empty()) parent = *chained->parents.begin();
  bool complete = parent == p.latest_packet && r.events.size() == units.size();
  for (const Cid& u : units) complete = complete && p.admitted_units.contains(u);
  for (std::size_t i = 0; complete && i < units.size(); ++i) {
    auto it = s.events.find(r.events[i]);
    const auto* e = it == s.events.end() ? nullptr : std::get_if<ev::Elision>(&it->second.payload.kind);
    complete = e != nullptr && e->unit == units[i];
  }
  if (!complete) return std::unexpected(HarnessError::integrity("packet closure is incomplete"));
  p.latest_packet = r.packet;
  p.packet_events.insert_or_assign(r.packet, r.events);
  p.packet_units.insert_or_assign(r.packet, std::move(*chained));
  return {};
}

}  // namespace agent_harness::session
