/*
 * Defines the Python Event class over an admitted EventNode. Each constructor first turns the
 * optional parent_events argument into a ParentIndex keyed by recomputed event id. It then builds
 * a node from body JSON, node JSON or canonical bytes, and ends in ev::admit with a resolver that
 * looks parents up in that index. Accessors only read the stored node, re-deriving identifiers,
 * JSON and canonical bytes on each call. The class object is a function-local static, and
 * event_class() is also what parent conversion and index building call.
 */
#include "agent-harness-py/src/frame/event_class.hpp"

#include <optional>
#include <string>
#include <vector>

#include "agent-frame/src/event/admission.hpp"
#include "agent-frame/src/event/encode.hpp"
#include "agent-harness-py/src/codec/frame_cbor.hpp"
#include "agent-harness-py/src/codec/frame_json.hpp"
#include "agent-harness-py/src/error_mapping.hpp"

namespace agent_harness_py::frame {

namespace {

namespace ev = agent_frame::event;
namespace pc = agent_harness_py::codec;
using pyffi::Ref;
using pyffi::Result;
using pyffi::Unexpected;

// An element of `parent_events`: an instance of `Event` (target "Event").
struct ParentEvent {
  // Holds a borrowed Ref to the argument. collect_parent_events reads the node through it later,
  // via event_class().of.
  Ref object;
};

}  // namespace
}  // namespace agent_harness_py::frame

template <>
struct pyffi::Converter<agent_harness_py::frame::ParentEvent> {
  static Result<agent_harness_py::frame::ParentEvent> convert(PyObject* obj, const char* name) {
    // The type check happens during argument conversion, before any node is read from the object.
    if (!agent_harness_py::frame::event_class().is_instance(obj)) return pyffi::wrong_type(obj, name, "Event");
    return agent_harness_py::frame::ParentEvent{Ref::borrow(obj)};
  }
};

namespace agent_harness_py::frame {

namespace {

// Sequence of Event, or None / absent for no parents.
using ParentEvents = std::optional<std::vector<ParentEvent>>;

// None, or an absent argument, gives an empty index, so every resolver lookup then misses.
Result<ParentIndex> parent_index(const ParentEvents& events) {
  std::vector<Ref> refs;
  if (events)
    for (const ParentEvent& e : *events) refs.push_back(e.object);
  return collect_parent_events(refs);
}

// Admission of a node against the parent index: each declared parent resolves to the given
// event with that id.
Result<ev::EventNode> admit_against(ev::EventNode node, const ParentIndex& index) {
  // The resolver captures index by reference and returns pointers into it, so it is only valid
  // during this call. An id that is not in the index yields nullptr.
  ev::Resolver resolve = [&index](const content_codec::Cid& id) -> const ev::EventNode* {
    auto it = index.find(id);
    return it == index.end() ? nullptr : &it->second;
  };
  // Payload and parents are moved out of node; admit returns the admitted node in their place.
  auto admitted = ev::admit(std::move(node.payload), std::move(node.parents), resolve);
  if (!admitted) return raise(admitted.error());
  return std::move(*admitted);
}

Result<Ref> admitted_event(ev::EventNode node, const ParentIndex& index) {
  auto admitted = admit_against(std::move(node), index);
  if (!admitted) return Unexpected(std::move(admitted.error()));
  return event_class().wrap(std::move(*admitted));
}

// ---------------------------------------------------------------- constructors

Result<ev::EventNode> construct(std::string_view body_json, ParentEvents parent_events) {
  // The index is built before the body is parsed, so a bad parent event is reported ahead of any
  // body error.
  auto index = parent_index(parent_events);
  if (!index) return Unexpected(std::move(index.error()));
  auto body = pc::event_body_from_json(body_json);
  if (!body) return raise(body.error());
  ev::EventNode node{std::move(*body), {}};
  // The declared parents are exactly the index keys, in the map's ascending id order. Two Event
  // arguments with the same id therefore become a single parent.
  for (const auto& [id, _] : *index) node.parents.insert(node.parents.end(), id);
  // Every declared parent is an index key, so each resolver lookup finds its event.
  return admit_against(std::move(node), *index);
}

Result<Ref> from_json(std::string_view raw_json, ParentEvents parent_events) {
  auto index = parent_index(parent_events);
  if (!index) return Unexpected(std::move(index.error()));
  auto node = pc::event_node_from_json(raw_json);
  if (!node) return raise(node.error());
  // Here the node's parents come from the JSON text; given events that the text does not name are
  // never looked up.
  return admitted_event(std::move(*node), *index);
}

Result<Ref> from_canonical(std::span<const std::uint8_t> canonical, ParentEvents parent_events) {
  auto index = parent_index(parent_events);
  if (!index) return Unexpected(std::move(index.error()));
  // event_from_canonical both decodes and admits, and already returns a Python error, so its
  // failure passes on as is.
  auto node = event_from_canonical(canonical, *index);
  if (!node) return Unexpected(std::move(node.error()));
  return event_class().wrap(std::move(*node));
}

// ---------------------------------------------------------------- accessors

Result<Ref> id(const ev::EventNode& node) {
  // The id is recomputed from the node on each call, and a failure becomes a ValueError.
  auto cid = ev::event_id(node);
  if (!cid) return raise(cid.error());
  return pyffi::str(cid->to_string());
}

Result<Ref> to_json(const ev::EventNode& node) {
  std::string out;
  pc::write_event_node_json(node, out);
  return pyffi::str(out);
}

Result<Ref> body(const ev::EventNode& node) {
  std::string out;
  pc::write_event_body_json(node.payload, out);
  return pyffi::str(out);
}

Result<Ref> depth(const ev::EventNode& node) { return pyffi::u64(node.payload.depth); }

Result<Ref> parents(const ev::EventNode& node) {
  std::vector<std::string> texts;
  // The texts follow the order of the node's parents container.
  for (const auto& p : node.parents) texts.push_back(p.to_string());
  return pyffi::str_list(texts);
}

Result<Ref> canonical(const ev::EventNode& node) {
  auto bytes = ev::encode_event(node);
  if (!bytes) return raise(bytes.error());
  // The node is re-encoded on every call rather than cached.
  return pyffi::bytes({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
}

}  // namespace

pyffi::Class<ev::EventNode>& event_class() {
  // Constructed once, on the first call to event_class(), and reused by every later call,
  // including parent conversion.
  static pyffi::Class<ev::EventNode> cls({
      .name = "builtins.Event",
      .constructor = pyffi::constructor<"Event(body_json, parent_events=None)", construct>(
          "Structural admission does not grant host authority or verify payload bytes."),
      .items =
          {
              pyffi::method<"Event", "from_json(raw_json, parent_events=None)", from_json>(),
              pyffi::method<"Event", "from_canonical(canonical, parent_events=None)", from_canonical>(),
              pyffi::method<"Event", "id($self)", id>(),
              pyffi::method<"Event", "to_json($self)", to_json>(),
              pyffi::method<"Event", "body($self)", body>(),
              pyffi::method<"Event", "depth($self)", depth>(),
              pyffi::method<"Event", "parents($self)", parents>(),
              pyffi::method<"Event", "canonical($self)", canonical>(),
          },
  });
  return cls;
}

Result<ParentIndex> collect_parent_events(std::span<const Ref> events) {
  ParentIndex index;
  for (const Ref& e : events) {
    // The ParentEvent converter has already checked that each Ref built by parent_index is an
    // Event.
    const ev::EventNode& node = event_class().of(e.get());
    auto cid = ev::event_id(node);
    if (!cid) return raise(cid.error());
    // emplace keeps the first node stored for an id, so later events with the same id are ignored.
    index.emplace(*cid, node);
  }
  return index;
}

Result<ev::EventNode> event_from_canonical(content_codec::ByteView bytes, const ParentIndex& parents) {
  // Decoding failures are raised here. Admission failures come back from admit_against already
  // raised.
  auto node = pc::event_node_from_canonical(bytes);
  if (!node) return raise(node.error());
  return admit_against(std::move(*node), parents);
}

}  // namespace agent_harness_py::frame
