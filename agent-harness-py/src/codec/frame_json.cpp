/*
 * Instantiates the shared record JSON reader and writer on each frame record type. The
 * descriptions in records.hpp decide the member names and their order, the enumeration and kind
 * words, and whether unknown node keys are skipped. The read_* functions take one value from a
 * reader that is already open, and the *_from_json functions take a whole argument text.
 */
#include "agent-harness-py/src/codec/frame_json.hpp"

#include "content-codec/records/record_json_reader.hpp"
#include "content-codec/records/record_json_writer.hpp"

namespace agent_harness_py::codec {

namespace records = content_codec::records;

// The kind is read through its variant description, so its words are those listed in
// codec_variants.
json::Result<ev::EventKind> read_event_kind_json(json::Reader& r) { return records::read_record_json<ev::EventKind>(r); }
json::Result<ev::EventBody> read_event_body_json(json::Reader& r) { return records::read_record_json<ev::EventBody>(r); }
// The MerkleNode description skips unknown keys, which is why other node keys are read and dropped
// here.
json::Result<ev::EventNode> read_event_node_json(json::Reader& r) { return records::read_record_json<ev::EventNode>(r); }
json::Result<ev::Span> read_span_json(json::Reader& r) { return records::read_record_json<ev::Span>(r); }
json::Result<ev::RawUnit> read_raw_unit_json(json::Reader& r) { return records::read_record_json<ev::RawUnit>(r); }
json::Result<ev::RootEvent> read_root_json(json::Reader& r) { return records::read_record_json<ev::RootEvent>(r); }

// Unlike read_event_body_json, anything other than blanks after the record is an error.
json::Result<ev::EventBody> event_body_from_json(std::string_view text) {
  return records::record_from_json<ev::EventBody>(text);
}
json::Result<ev::EventNode> event_node_from_json(std::string_view text) {
  return records::record_from_json<ev::EventNode>(text);
}
json::Result<ev::RawUnit> raw_unit_from_json(std::string_view text) { return records::record_from_json<ev::RawUnit>(text); }
json::Result<ev::RootEvent> root_from_json(std::string_view text) { return records::record_from_json<ev::RootEvent>(text); }

// Writers output members in the description's declaration order, not in sorted key order.
void write_event_body_json(const ev::EventBody& body, std::string& out) { records::write_record_json(body, out); }
void write_event_node_json(const ev::EventNode& node, std::string& out) { records::write_record_json(node, out); }
void write_raw_unit_json(const ev::RawUnit& unit, std::string& out) { records::write_record_json(unit, out); }
void write_root_json(const ev::RootEvent& root, std::string& out) { records::write_record_json(root, out); }

}  // namespace agent_harness_py::codec
