/*
 * Computes a record's identifier by encoding it with its codec encoder and hashing the canonical
 * bytes through dag_cbor_cid_unchecked. identify passes an encoding failure through unchanged, so
 * a failed encode never yields an identifier.
 */
#include "agent-harness/src/record_ids.hpp"

#include "agent-frame/src/event/encode.hpp"
#include "content-codec/canonical.hpp"

namespace agent_harness {

namespace {
codec::CodecResult<Cid> identify(codec::CodecResult<codec::Bytes> bytes) {
  if (!bytes) return std::unexpected(bytes.error());
  return content_codec::dag_cbor_cid_unchecked(*bytes);
}
}  // namespace

codec::CodecResult<Cid> event_node_cid(const agent_frame::event::EventNode& node) {
  return identify(agent_frame::event::encode_event(node));
}
codec::CodecResult<Cid> journal_node_cid(const codec::JournalNode& node) {
  return identify(codec::encode_journal_node(node));
}
codec::CodecResult<Cid> projection_cid(const codec::Projection& projection) {
  return identify(codec::encode_projection(projection));
}
codec::CodecResult<Cid> pins_cid(const codec::Pins& pins) { return identify(codec::encode_pins(pins)); }

}  // namespace agent_harness
