/*
 * Binds the frame's event records to the generic record machinery. It gives whole-record loading
 * for event and root nodes, and encoding for event and packet nodes. It also gives single-value
 * reads, a span writer, and key or word matching for the verifiers that read these records piece
 * by piece.
 */
#include "agent-harness/src/codec/frame_record_readers.hpp"

namespace agent_harness::codec {

HarnessResult<agent_frame::event::EventNode> decode_event(const store::RecordStore& store, const Cid& cid) {
  return load_typed<agent_frame::event::EventNode>(store, cid);
}

HarnessResult<agent_frame::event::RootEvent> decode_root(const store::RecordStore& store, const Cid& cid) {
  return load_typed<agent_frame::event::RootEvent>(store, cid);
}

CodecResult<Bytes> encode_event(const agent_frame::event::EventNode& node) { return encode_record(node); }
CodecResult<Bytes> encode_packet(const agent_frame::event::PacketNode& node) { return encode_record(node); }

namespace {
// Reads one value of T into a value-initialized T with default field options; a reader error is
// passed on unchanged and no partly read value is returned.
template <class T>
ReadResult<T> read_one(Reader& reader) {
  T value{};
  if (auto ok = read_value(reader, value, FieldOptions{}); !ok) return std::unexpected(std::move(ok.error()));
  return value;
}
}  // namespace

ReadResult<agent_frame::event::Span> read_span(Reader& reader) { return read_one<agent_frame::event::Span>(reader); }
WriteResult write_span(const agent_frame::event::Span& span, Bytes& out) { return write_record(span, out); }
ReadResult<agent_frame::event::VerdictClass> read_verdict_class(Reader& reader) {
  return read_one<agent_frame::event::VerdictClass>(reader);
}
// The two key matchers and the two word matchers below differ only in the record or enumeration
// whose description they search.
ReadResult<std::size_t> match_derivation_key(std::string_view key) {
  return match_record_key<agent_frame::event::Derivation>(key);
}
ReadResult<std::size_t> match_event_body_key(std::string_view key) {
  return match_record_key<agent_frame::event::EventBody>(key);
}
ReadResult<std::size_t> match_event_kind_variant(std::string_view word) {
  return match_word<agent_frame::event::EventKind>(word);
}
ReadResult<std::size_t> match_origin_variant(std::string_view word) { return match_word<agent_frame::event::Origin>(word); }

}  // namespace agent_harness::codec
