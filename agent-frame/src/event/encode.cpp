/*
 * Turns frame records into bytes through the shared record writer and derives identities by
 * hashing those bytes. Unit identities are taken over the derivation part only, so a unit's depth
 * and life change its transfer bytes but not its id.
 */
#include "agent-frame/src/event/encode.hpp"

#include "content-codec/canonical.hpp"
#include "content-codec/records/record_writer.hpp"

namespace agent_frame::event {

namespace {
// Any encoding failure passes through as is; the hashed bytes are not re-checked for canonical
// form.
template <class T>
CodecResult<Cid> identify(const T& record) {
  auto bytes = content_codec::records::encode_record(record);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return content_codec::dag_cbor_cid_unchecked(*bytes);
}
}  // namespace

CodecResult<Bytes> encode_event(const EventNode& node) { return content_codec::records::encode_record(node); }
CodecResult<Bytes> encode_packet(const PacketNode& node) { return content_codec::records::encode_record(node); }
CodecResult<Bytes> encode_derivation(const Derivation& d) { return content_codec::records::encode_record(d); }
CodecResult<Bytes> encode_derivation(const RawUnit& unit) { return encode_derivation(unit.derivation()); }
CodecResult<Bytes> encode_raw_unit(const RawUnit& unit) { return content_codec::records::encode_record(unit); }
CodecResult<Bytes> encode_root(const RootEvent& root) { return content_codec::records::encode_record(root); }

CodecResult<Cid> event_id(const EventNode& node) { return identify(node); }
CodecResult<Cid> unit_id(const Derivation& d) { return identify(d); }
CodecResult<Cid> unit_id(const RawUnit& unit) { return identify(unit.derivation()); }
CodecResult<Cid> root_id(const RootEvent& root) { return identify(root); }

}  // namespace agent_frame::event

namespace agent_frame {

// Kept with zero or one parent; two parents give 2 as the error and the node is dropped.
std::expected<event::PacketNode, std::size_t> check_packet_parents(event::PacketNode node) {
  return take_cid_set_result(std::move(node));
}

}  // namespace agent_frame
