#include "agent-harness/src/composition/verify/replay_record.hpp"

#include <fmt/format.h>

#include "agent-frame/src/event/encode.hpp"
#include "agent-harness/src/codec/projection_records.hpp"
#include "agent-harness/src/codec/record_reader.hpp"
#include "agent-harness/src/codec/typed_load.hpp"
#include "agent-harness/src/integrity_errors.hpp"
#include "content-codec/canonical.hpp"
#include "content-codec/profile.hpp"

namespace agent_harness::session::tools {

HarnessResult<void> require_no_open_batch(const Session& session) {
  if (session.aborted) return std::unexpected(HarnessError::storage(kAbortedText));
  // Tool slots are created only by tool_batch records, which this verifier does not accept yet,
  // so no slot can be open.
  return {};
}

}  // namespace agent_harness::session::tools

namespace agent_harness::composition::verify {

namespace ev = agent_frame::event;
namespace jr = codec::journal;
using session::Session;
using content_codec::Cid;
using content_codec::CidSet;

namespace {

using Unit = HarnessResult<void>;

HarnessError fail(const char* message) { return HarnessError::integrity(message); }

bool in(const CidSet& set, const Cid& id) { return set.contains(id); }

Unit observation_or_intervention(Session& s, const Cid& event, bool intervention) {
  auto node = s.check_event_position(event);
  if (!node) return std::unexpected(node.error());
  const auto& kind = node->payload.kind;
  bool ok = intervention ? std::holds_alternative<ev::Intervention>(kind)
                         : std::holds_alternative<ev::Observation>(kind) || std::holds_alternative<ev::Elision>(kind);
  if (!ok) return std::unexpected(fail("journal record relabels the event operation"));
  if (node->payload.origin == ev::Origin::Operator && std::holds_alternative<ev::Observation>(kind)) {
    if (auto r = session::tools::require_no_open_batch(s); !r) return r;
    s.active_root = node->payload.root;
  }
  s.events.insert_or_assign(event, std::move(*node));
  return {};
}

Unit tool_output(Session& s, const jr::ToolOutput& r) {
  auto node = s.check_event_position(r.event);
  if (!node) return std::unexpected(node.error());
  const auto& b = node->payload;
  if (r.name.empty() || b.origin != ev::Origin::Tool || !std::holds_alternative<ev::Observation>(b.kind) ||
      (s.current_reply && !in(node->parents, *s.current_reply)))
    return std::unexpected(fail("tool output lacks its name, origin, or invocation parent"));
  s.events.insert_or_assign(r.event, std::move(*node));
  return {};
}

Unit reply(Session& s, const jr::Reply& r) {
  if (!in(s.requests, r.request)) return std::unexpected(fail("reply names an unrecorded request"));
  auto node = s.check_event_position(r.event);
  if (!node) return std::unexpected(node.error());
  if (node->payload.origin != ev::Origin::Model || !std::holds_alternative<ev::Observation>(node->payload.kind))
    return std::unexpected(fail("reply is not a model observation"));
  auto request = codec::decode_request_record(s.store, r.request);
  if (!request) return std::unexpected(request.error());
  auto projection = codec::decode_projection(s.store, request->projection);
  if (!projection) return std::unexpected(projection.error());
  for (const auto& entry : projection->entries)
    if (!in(node->parents, entry.event)) return std::unexpected(fail("reply omits dispatched antecedents"));
  for (const auto& entry : projection->entries) s.dispatched.insert(entry.event);
  s.events.insert_or_assign(r.event, std::move(*node));
  s.unadjudicated.insert(r.event);
  s.replies.insert(r.event);
  s.current_reply = r.event;
  return {};
}

Unit verdict(Session& s, const jr::Verdict& r) {
  if (!in(s.unadjudicated, r.reply)) return std::unexpected(fail("verdict requires an unadjudicated reply"));
  auto node = s.check_event_position(r.event);
  if (!node) return std::unexpected(node.error());
  const auto* v = std::get_if<ev::Verdict>(&node->payload.kind);
  if (v == nullptr || v->verdict != r.verdict || !in(node->payload.sources, r.reply))
    return std::unexpected(fail("verdict names another observation"));
  s.events.insert_or_assign(r.event, std::move(*node));
  s.unadjudicated.erase(r.reply);
  s.verdicts.insert_or_assign(r.reply, r.verdict);
  return {};
}

Unit failure(Session& s, const jr::Failure& r) {
  if (!in(s.unadjudicated, r.reply)) return std::unexpected(fail("failure requires an unadjudicated reply"));
  auto node = s.check_event_position(r.event);
  if (!node) return std::unexpected(node.error());
  if (node->payload.origin != ev::Origin::Harness || !in(node->parents, r.reply))
    return std::unexpected(fail("failure is not parented on its reply"));
  s.events.insert_or_assign(r.event, std::move(*node));
  s.unadjudicated.erase(r.reply);
  return {};
}

Unit unit(Session& s, const jr::Unit& r) {
  auto u = session::verify_unit_record(s.store, r.unit);
  if (!u) return std::unexpected(u.error());
  s.units.insert_or_assign(r.unit, *u);
  return {};
}

Unit packet(Session& s, const jr::Packet& r) {
  auto bytes = s.store.load_record_verified(r.packet);
  if (!bytes) return std::unexpected(codec_error_to_harness_error(bytes.error()));
  auto node = codec::read_stored_record<ev::PacketNode>(*bytes, r.packet);
  if (!node) return std::unexpected(codec_error_to_harness_error(node.error()));
  auto chained = agent_frame::check_packet_parents(std::move(*node));
  if (!chained) return std::unexpected(integrity_packet_parents(chained.error()));
  const auto& units = chained->payload.units;
  std::optional<Cid> parent;
  if (!chained->parents.empty()) parent = *chained->parents.begin();
  bool complete = parent == s.latest_packet && r.events.size() == units.size();
  for (const Cid& u : units) complete = complete && s.units.contains(u);
  for (std::size_t i = 0; complete && i < units.size(); ++i) {
    auto it = s.events.find(r.events[i]);
    const auto* e = it == s.events.end() ? nullptr : std::get_if<ev::Elision>(&it->second.payload.kind);
    complete = e != nullptr && e->unit == units[i];
  }
  if (!complete) return std::unexpected(fail("packet closure is incomplete"));
  s.latest_packet = r.packet;
  s.packet_events.insert_or_assign(r.packet, r.events);
  s.packets.insert_or_assign(r.packet, std::move(*chained));
  return {};
}

Unit resume(const Session& s, const jr::Resume& r) {
  if (r.starting != s.head || r.authority != s.config.authority || s.config.hermetic)
    return std::unexpected(HarnessError::access("resume contract mismatch"));
  return {};
}

// Records that leave the context revision where it is.
bool keeps_context(const codec::JournalRecord& record) {
  return std::holds_alternative<jr::CompositionQueued>(record) || std::holds_alternative<jr::CompositionPage>(record) ||
         std::holds_alternative<jr::CompositionCatalog>(record) ||
         std::holds_alternative<jr::CompositionProposed>(record) || std::holds_alternative<jr::Composition>(record) ||
         std::holds_alternative<jr::Resume>(record);
}

std::string_view kind_name(const codec::JournalRecord& record) {
  return codec::variants_desc<codec::JournalRecord>.names[record.index()];
}

}  // namespace

HarnessResult<void> replay_record(Session& s, const codec::JournalRecord& record) {
  Unit result = std::visit(
      [&](const auto& r) -> Unit {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, jr::Run>) return std::unexpected(fail("nested run record"));
        else if constexpr (std::is_same_v<R, jr::Observation>) return observation_or_intervention(s, r.event, false);
        else if constexpr (std::is_same_v<R, jr::Intervention>) return observation_or_intervention(s, r.event, true);
        else if constexpr (std::is_same_v<R, jr::ToolOutput>) return tool_output(s, r);
        else if constexpr (std::is_same_v<R, jr::Reply>) return reply(s, r);
        else if constexpr (std::is_same_v<R, jr::Verdict>) return verdict(s, r);
        else if constexpr (std::is_same_v<R, jr::Failure>) return failure(s, r);
        else if constexpr (std::is_same_v<R, jr::Unit>) return unit(s, r);
        else if constexpr (std::is_same_v<R, jr::Packet>) return packet(s, r);
        else if constexpr (std::is_same_v<R, jr::Resume>) return resume(s, r);
        else
          // The rules of these kinds come with the operations that append them; until then no
          // such record is accepted, appended or restored.
          return std::unexpected(HarnessError::integrity(
              fmt::format("journal record kind `{}` is not accepted by this verifier", kind_name(record))));
      },
      record);
  if (!result) return result;
  if (keeps_context(record)) return {};
  auto id = session::journal_node_cid(record, s.head);
  if (!id) return std::unexpected(id.error());
  s.context_revision = *id;
  return {};
}

}  // namespace agent_harness::composition::verify
