#include "agent-harness-py/src/codec/frame_json.hpp"

#include "agent-harness-py/src/codec/json_values.hpp"
#include "platform/json/messages.hpp"
#include "platform/json/record.hpp"

namespace agent_harness_py::codec {

namespace {

using ev::EventBody;
using ev::EventNode;
using ev::RawUnit;
using ev::RootEvent;
using ev::Span;
using json::field;

// ------------------------------------------------------------------ record descriptions
// Built on first use.

const json::Record<ev::Verdict>& verdict_record() {
  static const json::Record<ev::Verdict> r{"struct variant EventKind::Verdict",
                                           {field("verdict", &ev::Verdict::verdict, read_verdict_class_json)}};
  return r;
}

const json::Record<ev::Elision>& elision_record() {
  static const json::Record<ev::Elision> r{"struct variant EventKind::Elision",
                                           {field("unit", &ev::Elision::unit, read_cid_text_json)}};
  return r;
}

const json::Record<EventBody>& body_record() {
  static const json::Record<EventBody> r{"struct EventBody",
                                         {
                                             field("root", &EventBody::root, read_cid_text_json),
                                             field("origin", &EventBody::origin, read_origin_json),
                                             field("kind", &EventBody::kind, read_event_kind_json),
                                             field("payload", &EventBody::payload, read_raw_cid_json),
                                             field("seq", &EventBody::seq, read_u64_json),
                                             field("sources", &EventBody::sources, read_cid_set_json),
                                             field("depth", &EventBody::depth, read_u32_json),
                                         }};
  return r;
}

const json::Record<EventNode>& node_record() {
  static const json::Record<EventNode> r{"struct MerkleNode",
                                         {
                                             field("payload", &EventNode::payload, read_event_body_json),
                                             field("parents", &EventNode::parents, read_cid_set_json),
                                         },
                                         json::UnknownKeys::Skip};
  return r;
}

const json::Record<Span>& span_record() {
  static const json::Record<Span> r{"struct Span",
                                    {field("start", &Span::start, read_u64_json), field("end", &Span::end, read_u64_json)}};
  return r;
}

const json::Record<RawUnit>& unit_record() {
  static const json::Record<RawUnit> r{"struct RawUnit",
                                       {
                                           field("op", &RawUnit::op, read_derivation_op_json),
                                           field("source", &RawUnit::source, read_raw_cid_json),
                                           field("span", &RawUnit::span, read_span_json),
                                           field("elided", &RawUnit::elided, read_raw_cid_json),
                                           field("root", &RawUnit::root, read_cid_text_json),
                                           field("depth", &RawUnit::depth, read_u32_json),
                                           field("life", &RawUnit::life, read_lifecycle_json),
                                       }};
  return r;
}

const json::Record<RootEvent>& root_record() {
  static const json::Record<RootEvent> r{"struct RootEvent",
                                         {
                                             field("kind", &RootEvent::kind, read_root_kind_json),
                                             field("content", &RootEvent::content, read_raw_cid_json),
                                             field("seq", &RootEvent::seq, read_u64_json),
                                         }};
  return r;
}

// ------------------------------------------------------------------ event kind

constexpr std::size_t kVerdictIndex = 2;
constexpr std::size_t kElisionIndex = 4;

ev::EventKind unit_kind(std::size_t index) {
  switch (index) {
    case 0: return ev::Observation{};
    case 1: return ev::Intervention{};
    default: return ev::Retrieval{};
  }
}

json::Result<std::size_t> kind_index(json::Reader& r) {
  auto word = r.string("variant identifier");
  if (!word) return std::unexpected(std::move(word.error()));
  const auto words = ev::event_kind_words();
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i] == *word) return i;
  return std::unexpected(r.fix(json::unknown_variant(*word, words)));
}

}  // namespace

// A word as a string (variants without fields), or a one-member object from the word to its
// content: null for a variant without fields, the fields (object or array) for verdict and elision.
json::Result<ev::EventKind> read_event_kind_json(json::Reader& r) {
  const int c = r.peek();
  if (c == '"') {
    auto index = kind_index(r);
    if (!index) return std::unexpected(std::move(index.error()));
    if (*index == kVerdictIndex || *index == kElisionIndex)
      return std::unexpected(r.fix(json::invalid_type("unit variant", "struct variant")));
    return unit_kind(*index);
  }
  if (c != '{') {
    if (c < 0) return std::unexpected(r.peek_error("EOF while parsing a value"));
    return std::unexpected(r.peek_error("expected value"));
  }
  auto open = r.open("variant identifier");
  if (!open) return std::unexpected(std::move(open.error()));
  auto index = kind_index(r);
  if (!index) return std::unexpected(std::move(index.error()));
  if (auto col = r.colon(); !col) return std::unexpected(std::move(col.error()));
  ev::EventKind kind;
  if (*index == kVerdictIndex) {
    auto v = json::read_record(r, verdict_record());
    if (!v) return std::unexpected(std::move(v.error()));
    kind = *v;
  } else if (*index == kElisionIndex) {
    auto v = json::read_record(r, elision_record());
    if (!v) return std::unexpected(std::move(v.error()));
    kind = *v;
  } else {
    auto n = r.null();
    if (!n) return std::unexpected(std::move(n.error()));
    if (!*n) return std::unexpected(r.invalid_type("unit"));
    kind = unit_kind(*index);
  }
  const int end = r.peek();
  if (end == '}') {
    if (auto closed = r.close_object(); !closed) return std::unexpected(std::move(closed.error()));
    return kind;
  }
  if (end < 0) return std::unexpected(r.error("EOF while parsing an object"));
  return std::unexpected(r.error("expected value"));
}

json::Result<ev::EventBody> read_event_body_json(json::Reader& r) { return json::read_record(r, body_record()); }
json::Result<ev::EventNode> read_event_node_json(json::Reader& r) { return json::read_record(r, node_record()); }
json::Result<ev::Span> read_span_json(json::Reader& r) { return json::read_record(r, span_record()); }
json::Result<ev::RawUnit> read_raw_unit_json(json::Reader& r) { return json::read_record(r, unit_record()); }
json::Result<ev::RootEvent> read_root_json(json::Reader& r) { return json::read_record(r, root_record()); }

json::Result<ev::EventBody> event_body_from_json(std::string_view text) {
  return json::parse_record(text, body_record());
}
json::Result<ev::EventNode> event_node_from_json(std::string_view text) {
  return json::parse_record(text, node_record());
}
json::Result<ev::RawUnit> raw_unit_from_json(std::string_view text) { return json::parse_record(text, unit_record()); }
json::Result<ev::RootEvent> root_from_json(std::string_view text) { return json::parse_record(text, root_record()); }

// ------------------------------------------------------------------ writers

void write_event_body_json(const ev::EventBody& body, std::string& out) {
  JsonObject obj(out);
  write_cid_entry_json(obj, "root", body.root);
  write_json_string(obj.key("origin"), ev::word(body.origin));
  std::string& k = obj.key("kind");
  if (const auto* v = std::get_if<ev::Verdict>(&body.kind)) {
    k += "{\"verdict\":{\"verdict\":";
    write_json_string(k, ev::word(v->verdict));
    k += "}}";
  } else if (const auto* e = std::get_if<ev::Elision>(&body.kind)) {
    k += "{\"elision\":{\"unit\":";
    write_cid_json(e->unit, k);
    k += "}}";
  } else {
    write_json_string(k, ev::kind_word(body.kind));
  }
  write_cid_entry_json(obj, "payload", body.payload);
  write_u64_entry_json(obj, "seq", body.seq);
  write_cid_set_json(obj, "sources", body.sources);
  write_depth_json(obj, body.depth);
  obj.close();
}

void write_event_node_json(const ev::EventNode& node, std::string& out) {
  JsonObject obj(out);
  write_event_body_json(node.payload, obj.key("payload"));
  write_cid_set_json(obj, "parents", node.parents);
  obj.close();
}

void write_raw_unit_json(const ev::RawUnit& unit, std::string& out) {
  JsonObject obj(out);
  write_string_entry_json(obj, "op", ev::word(unit.op));
  write_cid_entry_json(obj, "source", unit.source);
  {
    JsonObject span(obj.key("span"));
    write_u64_entry_json(span, "start", unit.span.start);
    write_u64_entry_json(span, "end", unit.span.end);
    span.close();
  }
  write_cid_entry_json(obj, "elided", unit.elided);
  write_cid_entry_json(obj, "root", unit.root);
  write_depth_json(obj, unit.depth);
  write_string_entry_json(obj, "life", ev::word(unit.life));
  obj.close();
}

void write_root_json(const ev::RootEvent& root, std::string& out) {
  JsonObject obj(out);
  write_string_entry_json(obj, "kind", ev::word(root.kind));
  write_cid_entry_json(obj, "content", root.content);
  write_u64_entry_json(obj, "seq", root.seq);
  obj.close();
}

}  // namespace agent_harness_py::codec
