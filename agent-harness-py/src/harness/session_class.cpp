// The `Session` class object: its type specification and the fixed order of its items. The items
// themselves are declared by concern in session_construction.cpp, session_recording.cpp,
// session_tool_batches.cpp and session_navigation.cpp.
#include "agent-harness-py/src/harness/session_class.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "agent-harness-py/src/harness/session_object.hpp"

namespace agent_harness_py::harness {

namespace {

using agent_harness::session::Session;
using pyffi::Ref;
using pyffi::Result;
using pyffi::Unexpected;

// Every item of the class, in the order of its method table. An item that is not declared by any
// concern yet is skipped.
constexpr std::string_view kItemOrder[] = {
    "restore",
    "restore_with_config",
    "run_id",
    "checkpoint_path",
    "config",
    "head",
    "ensure_writer",
    "start_turn",
    "account_navigation_elapsed",
    "record_request",
    "record_rendered_request",
    "record_reply",
    "record_verdict",
    "record_failure",
    "record_intervention",
    "re_read",
    "project",
    "record_messages",
    "restored_messages",
    "retain_tool_output",
    "begin_tool_batch",
    "start_tool_call",
    "record_tool_return",
    "record_tool_delivery",
    "record_tool_sources",
    "resolve_tool_call",
    "interrupt_tool_batch",
    "tool_call",
    "record_outcome",
    "record_host_message",
    "record_host_envelope",
    "record_model_message",
    "last_message",
    "catalog",
    "project_selection",
    "record_navigation_request",
    "record_navigation_reply",
    "record_navigation_failure",
    "record_adjudication_request",
    "record_adjudication_reply",
    "record_adjudication_failure",
    "replay",
    "pending_replies",
};

// The method table: the declared items of every concern in the fixed order, then the end marker.
// An item that has no place in the order is an internal failure.
std::vector<PyMethodDef> method_table() {
  std::vector<PyMethodDef> declared;
  for (auto items : {construction_items(), recording_items(), tool_batch_items(), navigation_items()})
    declared.insert(declared.end(), items.begin(), items.end());
  std::vector<PyMethodDef> table;
  for (std::string_view name : kItemOrder)
    for (const PyMethodDef& def : declared)
      if (name == def.ml_name) table.push_back(def);
  for (const PyMethodDef& def : declared)
    if (std::find(std::begin(kItemOrder), std::end(kItemOrder), def.ml_name) == std::end(kItemOrder))
      pyffi::panic(fmt::format("Session item `{}` has no place in the item order", def.ml_name));
  table.push_back({nullptr, nullptr, 0, nullptr});
  return table;
}

void tp_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  std::destroy_at(&session_object(self)->session);  // releases the run's writer lock
  std::destroy_at(&session_object(self)->access);
  type->tp_free(self);
  Py_DECREF(type);
}

PyType_Spec* spec() {
  static std::vector<PyMethodDef> methods = method_table();
  static PyType_Slot slots[] = {
      {Py_tp_doc, const_cast<char*>("Session(config_json=\"{}\", directory=None)\n--\n\n")},
      {Py_tp_new, reinterpret_cast<void*>(&session_new)},
      {Py_tp_dealloc, reinterpret_cast<void*>(&tp_dealloc)},
      {Py_tp_methods, methods.data()},
      {0, nullptr},
  };
  static PyType_Spec spec{"builtins.Session", sizeof(SessionObject), 0, Py_TPFLAGS_DEFAULT, slots};
  return &spec;
}

}  // namespace

Result<Ref> make_session(PyTypeObject* type, Session session) {
  PyObject* obj = type->tp_alloc(type, 0);
  if (obj == nullptr) return pyffi::fetch();  // `session` is dropped here, releasing its lock
  new (&session_object(obj)->session) std::optional<Session>(std::move(session));
  new (&session_object(obj)->access) pyffi::AccessFlag();
  return Ref::steal(obj);
}

pyffi::LazyType& session_type() {
  static pyffi::LazyType type(spec());
  return type;
}

Result<Ref> wrap_session(Session session) {
  auto type = session_type().get();
  if (!type) return Unexpected(std::move(type.error()));
  return make_session(reinterpret_cast<PyTypeObject*>(*type), std::move(session));
}

}  // namespace agent_harness_py::harness
