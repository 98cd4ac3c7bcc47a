// JSON forms of the frame records exchanged with the Python host: event bodies, event nodes,
// units, spans and roots, read and written from the records' own descriptions
// (content-codec/records/record_json_reader.hpp, record_json_writer.hpp). Writers emit the
// members in declaration order, compactly; readers take the object form (members in any order)
// or the positional form (an array in declaration order).
#pragma once

#include <string>
#include <string_view>

#include "agent-frame/src/event/records.hpp"
#include "platform/json/reader.hpp"

namespace agent_harness_py::codec {

namespace ev = agent_frame::event;

json::Result<ev::EventKind> read_event_kind_json(json::Reader& r);
json::Result<ev::EventBody> read_event_body_json(json::Reader& r);
// {"payload": body, "parents": [...]}; other keys have their values read and dropped.
json::Result<ev::EventNode> read_event_node_json(json::Reader& r);
json::Result<ev::Span> read_span_json(json::Reader& r);
json::Result<ev::RawUnit> read_raw_unit_json(json::Reader& r);
json::Result<ev::RootEvent> read_root_json(json::Reader& r);

// Whole argument texts: the record, then only blanks.
json::Result<ev::EventBody> event_body_from_json(std::string_view text);
json::Result<ev::EventNode> event_node_from_json(std::string_view text);
json::Result<ev::RawUnit> raw_unit_from_json(std::string_view text);
json::Result<ev::RootEvent> root_from_json(std::string_view text);

void write_event_body_json(const ev::EventBody& body, std::string& out);
// "{", "payload": the body, "parents": the parent ids, "}".
void write_event_node_json(const ev::EventNode& node, std::string& out);
// op, source, span {start, end}, elided, root, depth, life.
void write_raw_unit_json(const ev::RawUnit& unit, std::string& out);
// kind, content, seq.
void write_root_json(const ev::RootEvent& root, std::string& out);

}  // namespace agent_harness_py::codec
