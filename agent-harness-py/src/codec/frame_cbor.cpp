/*
 * Forwards the Python layer's codec entries to the frame's and the harness's shared code. Write
 * entries call the record encoders, and the typed readers go through read_given_record. Key and
 * word matchers and missing-field errors come from the harness's generic reader helpers, applied
 * to names taken from the record descriptions. Several entry names call the same function, so they
 * give identical bytes and errors.
 */
#include "agent-harness-py/src/codec/frame_cbor.hpp"

#include "agent-harness/src/codec/generic_records.hpp"
#include "content-codec/records/record_reader.hpp"

namespace agent_harness_py::codec {

namespace hc = agent_harness::codec;

// Both event entries call ev::encode_event, so they cannot disagree.
std::expected<Bytes, CodecError> encode_event(const ev::EventNode& node) { return ev::encode_event(node); }
std::expected<Bytes, CodecError> write_event_node(const ev::EventNode& node) { return ev::encode_event(node); }
// All three unit entries share one encoder; re-encoding a unit is the same as writing it.
std::expected<Bytes, CodecError> encode_raw_unit(const ev::RawUnit& unit) { return ev::encode_raw_unit(unit); }
std::expected<Bytes, CodecError> write_raw_unit(const ev::RawUnit& unit) { return ev::encode_raw_unit(unit); }
std::expected<Bytes, CodecError> reencode_raw_unit(const ev::RawUnit& unit) { return ev::encode_raw_unit(unit); }

std::expected<Bytes, CodecError> encode_journal_node(const hc::JournalNode& node) {
  return hc::encode_journal_node(node);
}
std::expected<Bytes, CodecError> write_journal_node(const hc::JournalNode& node) {
  return hc::encode_journal_node(node);
}

// The record type chosen here selects the description used for the typed read and for the
// re-encoding comparison.
std::expected<ev::EventNode, CodecError> event_node_from_canonical(ByteView bytes) {
  return hc::read_given_record<ev::EventNode>(bytes);
}

std::expected<ev::RawUnit, CodecError> raw_unit_from_canonical(ByteView bytes) {
  return hc::read_given_record<ev::RawUnit>(bytes);
}

// The names come from the record descriptions, so a field's index is its position in declaration
// order.
ReadResult<std::size_t> match_event_body_key(std::string_view key) {
  return hc::match_key(key, hc::record_names<ev::EventBody>());
}
ReadResult<std::size_t> match_raw_unit_key(std::string_view key) {
  return hc::match_key(key, hc::record_names<ev::RawUnit>());
}
// Event kind words come from the variant description, and origin words from the enumeration's word
// list.
ReadResult<std::size_t> match_event_kind_word(std::string_view word) {
  return hc::match_variant(word, ev::event_kind_words());
}
ReadResult<std::size_t> match_origin_word(std::string_view word) {
  return hc::match_variant(word, ev::words_of<ev::Origin>());
}
// The JSON matchers call the canonical ones, so both forms accept the same words and report the
// same errors.
ReadResult<std::size_t> match_event_kind_word_json(std::string_view word) { return match_event_kind_word(word); }
ReadResult<std::size_t> match_origin_word_json(std::string_view word) { return match_origin_word(word); }

ReaderError missing_field(std::string_view name) { return hc::missing_field(name); }
// Each fixed helper passes its field's own name to the shared "missing field" error.
ReaderError missing_root() { return hc::missing_field("root"); }
ReaderError missing_origin() { return hc::missing_field("origin"); }
ReaderError missing_kind() { return hc::missing_field("kind"); }
ReaderError missing_seq() { return hc::missing_field("seq"); }
ReaderError missing_sources() { return hc::missing_field("sources"); }
ReaderError missing_depth() { return hc::missing_field("depth"); }
ReaderError missing_span() { return hc::missing_field("span"); }
ReaderError missing_life() { return hc::missing_field("life"); }

// Used for both map keys and variant names; the text is returned as an owned string.
ReadResult<std::string> read_identifier_cbor(hc::Reader& r) { return hc::read_owned_text(r); }

}  // namespace agent_harness_py::codec
