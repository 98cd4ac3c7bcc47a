#include "agent-harness-py/src/frame/event_class.hpp"

#include <memory>
#include <new>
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
using pyffi::Signature;
using pyffi::Slots;
using pyffi::Unexpected;

struct EventObject {
  PyObject_HEAD
  ev::EventNode node;
};

ev::EventNode& node_of(PyObject* self) { return reinterpret_cast<EventObject*>(self)->node; }

// Sequence of Event, or None / absent for no parents.
Result<std::vector<Ref>> parent_events_arg(PyObject* obj) {
  if (obj == nullptr || obj == Py_None) return std::vector<Ref>{};
  return pyffi::sequence_arg<Ref>(obj, "parent_events", [](PyObject* item) -> Result<Ref> {
    auto ok = pyffi::expect_instance(item, event_type(), "Event", nullptr);
    if (!ok) return Unexpected(std::move(ok.error()));
    return Ref::borrow(item);
  });
}

Result<Ref> make_event(PyTypeObject* type, ev::EventNode node) {
  PyObject* obj = type->tp_alloc(type, 0);
  if (obj == nullptr) return pyffi::fetch();
  new (&node_of(obj)) ev::EventNode(std::move(node));
  return Ref::steal(obj);
}

Result<PyTypeObject*> the_type() {
  auto t = event_type().get();
  if (!t) return Unexpected(std::move(t.error()));
  return reinterpret_cast<PyTypeObject*>(*t);
}

// Admission of a node against the parent index: each declared parent resolves to the given
// event with that id.
Result<ev::EventNode> admit_against(ev::EventNode node, const ParentIndex& index) {
  ev::Resolver resolve = [&index](const content_codec::Cid& id) -> const ev::EventNode* {
    auto it = index.find(id);
    return it == index.end() ? nullptr : &it->second;
  };
  auto admitted = ev::admit(std::move(node.payload), std::move(node.parents), resolve);
  if (!admitted) return raise(admitted.error());
  return std::move(*admitted);
}

Result<Ref> admit_and_make(PyTypeObject* type, ev::EventNode node, const ParentIndex& index) {
  auto admitted = admit_against(std::move(node), index);
  if (!admitted) return Unexpected(std::move(admitted.error()));
  return make_event(type, std::move(*admitted));
}

// ---------------------------------------------------------------- constructors

const Signature kNew{"Event", "__new__", {"body_json", "parent_events"}, 1};
Result<Ref> event_new(PyTypeObject* type, const Slots& s) {
  auto text = pyffi::str_arg(s[0], "body_json");
  if (!text) return Unexpected(std::move(text.error()));
  auto events = parent_events_arg(s[1]);
  if (!events) return Unexpected(std::move(events.error()));
  auto index = collect_parent_events(*events);
  if (!index) return Unexpected(std::move(index.error()));
  auto body = pc::event_body_from_json(*text);
  if (!body) return raise(body.error());
  ev::EventNode node{std::move(*body), {}};
  for (const auto& [id, _] : *index) node.parents.insert(node.parents.end(), id);
  return admit_and_make(type, std::move(node), *index);
}

const Signature kFromJson{"Event", "from_json", {"raw_json", "parent_events"}, 1};
Result<Ref> from_json(PyObject*, const Slots& s) {
  auto text = pyffi::str_arg(s[0], "raw_json");
  if (!text) return Unexpected(std::move(text.error()));
  auto events = parent_events_arg(s[1]);
  if (!events) return Unexpected(std::move(events.error()));
  auto index = collect_parent_events(*events);
  if (!index) return Unexpected(std::move(index.error()));
  auto node = pc::event_node_from_json(*text);
  if (!node) return raise(node.error());
  auto type = the_type();
  if (!type) return Unexpected(std::move(type.error()));
  return admit_and_make(*type, std::move(*node), *index);
}

const Signature kFromCanonical{"Event", "from_canonical", {"canonical", "parent_events"}, 1};
Result<Ref> from_canonical(PyObject*, const Slots& s) {
  auto bytes = pyffi::bytes_arg(s[0], "canonical");
  if (!bytes) return Unexpected(std::move(bytes.error()));
  auto events = parent_events_arg(s[1]);
  if (!events) return Unexpected(std::move(events.error()));
  auto index = collect_parent_events(*events);
  if (!index) return Unexpected(std::move(index.error()));
  auto node = event_from_canonical(content_codec::as_bytes(*bytes), *index);
  if (!node) return Unexpected(std::move(node.error()));
  auto type = the_type();
  if (!type) return Unexpected(std::move(type.error()));
  return make_event(*type, std::move(*node));
}

// ---------------------------------------------------------------- accessors

Result<Ref> id(PyObject* self) {
  auto cid = ev::event_id(node_of(self));
  if (!cid) return raise(cid.error());
  return pyffi::str(cid->to_string());
}

Result<Ref> to_json(PyObject* self) {
  std::string out;
  pc::write_event_node_json(node_of(self), out);
  return pyffi::str(out);
}

Result<Ref> body(PyObject* self) {
  std::string out;
  pc::write_event_body_json(node_of(self).payload, out);
  return pyffi::str(out);
}

Result<Ref> depth(PyObject* self) { return pyffi::u64(node_of(self).payload.depth); }

Result<Ref> parents(PyObject* self) {
  std::vector<std::string> texts;
  for (const auto& p : node_of(self).parents) texts.push_back(p.to_string());
  return pyffi::str_list(texts);
}

Result<Ref> canonical(PyObject* self) {
  auto bytes = ev::encode_event(node_of(self));
  if (!bytes) return raise(bytes.error());
  return pyffi::bytes({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
}

// ---------------------------------------------------------------- the class

PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return pyffi::constructor<kNew, event_new>(type, args, kwargs);
}

void tp_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  std::destroy_at(&node_of(self));
  type->tp_free(self);
  Py_DECREF(type);
}

PyMethodDef kMethods[] = {
    pyffi::method<kFromJson, from_json>("from_json(raw_json, parent_events=None)\n--\n\n", METH_STATIC),
    pyffi::method<kFromCanonical, from_canonical>("from_canonical(canonical, parent_events=None)\n--\n\n",
                                                  METH_STATIC),
    pyffi::noargs_method<id>("id", "id($self)\n--\n\n"),
    pyffi::noargs_method<to_json>("to_json", "to_json($self)\n--\n\n"),
    pyffi::noargs_method<body>("body", "body($self)\n--\n\n"),
    pyffi::noargs_method<depth>("depth", "depth($self)\n--\n\n"),
    pyffi::noargs_method<parents>("parents", "parents($self)\n--\n\n"),
    pyffi::noargs_method<canonical>("canonical", "canonical($self)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("Event(body_json, parent_events=None)\n--\n\n"
                                  "Structural admission does not grant host authority or verify payload bytes.")},
    {Py_tp_new, reinterpret_cast<void*>(&tp_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&tp_dealloc)},
    {Py_tp_methods, kMethods},
    {0, nullptr},
};

PyType_Spec kSpec{"builtins.Event", sizeof(EventObject), 0, Py_TPFLAGS_DEFAULT, kSlots};

}  // namespace

pyffi::LazyType& event_type() {
  static pyffi::LazyType type(&kSpec);
  return type;
}

Result<ParentIndex> collect_parent_events(std::span<const Ref> events) {
  ParentIndex index;
  for (const Ref& e : events) {
    const ev::EventNode& node = node_of(e.get());
    auto cid = ev::event_id(node);
    if (!cid) return raise(cid.error());
    index.emplace(*cid, node);
  }
  return index;
}

Result<ev::EventNode> event_from_canonical(content_codec::ByteView bytes, const ParentIndex& parents) {
  auto node = pc::event_node_from_canonical(bytes);
  if (!node) return raise(node.error());
  return admit_against(std::move(*node), parents);
}

}  // namespace agent_harness_py::frame
