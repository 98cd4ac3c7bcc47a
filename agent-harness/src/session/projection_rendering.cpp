/*
 * Turns a settled selection into the message list for the next request. `elide` mints, stores and
 * journals the unit of one dropped message and its elision event. `render_projection` rechecks the
 * selection, elides each unkept depth-0 entry, gathers the units into one packet chained to
 * `latest_packet`, and inserts the notice that names it. It updates the working sequence only on
 * success.
 */
#include "agent-harness/src/session/projection_rendering.hpp"

#include <fmt/format.h>

#include "agent-frame/src/event/units.hpp"
#include "agent-harness/src/integrity_errors.hpp"
#include "agent-harness/src/session/host_records.hpp"
#include "agent-harness/src/session/message_scans.hpp"
#include "agent-harness/src/session/selection.hpp"
#include "agent-harness/src/session/session.hpp"
#include "agent-harness/src/store/store_identify.hpp"

namespace agent_harness::session {

namespace ev = agent_frame::event;
namespace jr = codec::journal;

// The packet's CID string is embedded, so the notice text differs for each packet.
std::string reread_pointer_text(const Cid& packet) {
  return fmt::format(
      "Earlier material is retained in frame {}. Call re_read with that CID to retrieve bounded slices; a slice "
      "reports whether more remains.",
      packet.to_string());
}

namespace {

struct Elided {
  Cid unit;
  Cid event;
};

// Mints the unit of one dropped message, stores and journals it, then admits and journals the
// elision event that announces it.
HarnessResult<Elided> elide(Session& s, const codec::Entry& entry, const EventNode& event) {
  // The material is fetched by the entry's source id. The span from `build_projection` covers the
  // whole message, so the unit spans all of it.
  auto material = s.store.get_source(entry.source);
  if (!material) return std::unexpected(material.error());
  auto minted = ev::mint_derivation(ev::DerivationOp::Elide, *material, entry.span.start, entry.span.end,
                                    event.payload.root);
  if (!minted) return std::unexpected(integrity_from_mint_error(minted.error()));
  auto unit = store::store_derivation(s.store, minted->derivation());
  if (!unit) return std::unexpected(unit.error());
  if (auto r = s.append(jr::Unit{*unit}); !r) return std::unexpected(r.error());
  // The elision event keeps the dropped event's origin and material, takes the dropped event as
  // its only parent, passes it again as the fifth argument, and has depth 0.
  auto elision = s.admit_event(event.payload.origin, ev::Elision{*unit}, *material, CidSet{entry.event},
                               CidSet{entry.event}, 0);
  if (!elision) return std::unexpected(elision.error());
  if (auto r = s.append(jr::Observation{*elision}); !r) return std::unexpected(r.error());
  return Elided{*unit, *elision};
}

// The compact JSON array text of the messages; its length is what the budget is compared against.
std::uint64_t compact_length(std::span<const ::json::Value> messages) {
  std::string out;
  ::json::write(out, ::json::Value(::json::Array(messages.begin(), messages.end())));
  return out.size();
}

}  // namespace

HarnessResult<std::vector<::json::Value>> render_projection(Session& s, std::span<const ::json::Value> messages,
                                                            std::span<const codec::Entry> entries,
                                                            std::span<const TranscriptItem> items,
                                                            std::span<const Cid> selected, std::uint64_t max_bytes) {
  // The selection is checked at full `max_bytes` before anything is minted, so a failing selection
  // appends nothing.
  if (auto r = check_selection(items, selected, max_bytes); !r) return std::unexpected(r.error());
  const CidSet kept_set(selected.begin(), selected.end());

  std::vector<Elided> elided;
  for (const codec::Entry& entry : entries) {
    if (kept_set.contains(entry.event)) continue;
    // Every entry's event was admitted by the projection that made it.
    const EventNode& event = s.events.at(entry.event);
    // Entries with non-zero depth, such as harness interventions and derived material, are dropped
    // without a unit.
    if (event.payload.depth != 0) continue;
    auto e = elide(s, entry, event);
    if (!e) return std::unexpected(e.error());
    elided.push_back(*e);
  }

  // The kept messages and `kept_events` both follow entry order, so their indices line up.
  std::vector<::json::Value> kept = select_event_messages(messages, entries, kept_set);
  std::vector<Cid> kept_events;
  for (const codec::Entry& entry : entries)
    if (kept_set.contains(entry.event)) kept_events.push_back(entry.event);

  // Without elisions there is no packet and no notice, but the result must still fit.
  if (elided.empty()) {
    if (compact_length(kept) > max_bytes)
      return std::unexpected(HarnessError::budget("protected inputs and re-read pointer do not fit"));
    s.transcript.view_events = std::move(kept_events);
    return kept;
  }

  ev::PacketNode packet;
  for (const Elided& e : elided) packet.payload.units.push_back(e.unit);
  // Chains the new packet to the session's previous one, which is what `verify_record` for packets
  // later requires.
  if (s.packets.latest_packet) packet.parents.insert(*s.packets.latest_packet);
  auto packet_id = store::store_packet(s.store, packet);
  if (!packet_id) return std::unexpected(packet_id.error());
  std::vector<Cid> elision_events;
  for (const Elided& e : elided) elision_events.push_back(e.event);
  if (auto r = s.append(jr::Packet{*packet_id, std::move(elision_events)}); !r) return std::unexpected(r.error());

  const std::string notice_text = reread_pointer_text(*packet_id);
  ::json::Object notice;
  notice.emplace("content", notice_text);
  notice.emplace("role", "user");
  // Example: kept [system, developer, user] with two leading system-like messages puts the notice
  // at index 2. With no count, it goes at the end.
  const std::size_t at = count_leading_system(kept).value_or(kept.size());
  kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), ::json::Value(std::move(notice)));
  // A failure here leaves the unit, observation and packet records already appended.
  if (compact_length(kept) > max_bytes)
    return std::unexpected(HarnessError::budget("protected inputs and re-read pointer do not fit"));

  // `entries` is non-empty here because at least one entry was elided; the notice is parented on
  // the last entry's event.
  auto notice_event = record_host_message(s, notice_text, entries.back().event);
  if (!notice_event) return std::unexpected(notice_event.error());
  // Inserted at the same index as the notice message, keeping events aligned with `kept`.
  kept_events.insert(kept_events.begin() + static_cast<std::ptrdiff_t>(at), *notice_event);
  s.transcript.view_events = std::move(kept_events);
  return kept;
}

}  // namespace agent_harness::session
