/*
 * Defines the Python TaskReply type by hand, with each instance holding one TaskReply placed into
 * storage from tp_alloc. An instance comes from the constructor, which checks and converts the
 * Python arguments, or from the from_json class method, which reads the wire format. Getters
 * expose the fields read-only, and to_json writes the wire format back. new_task_reply and
 * task_reply_of let C++ code create and recognise instances of the same lazily created class
 * object.
 */
#include "dorv-acp-worker/src/py_task_reply.hpp"

#include <fmt/format.h>

#include <memory>
#include <new>
#include <string>

#include "dorv-acp-worker/src/empty_diff.hpp"
#include "dorv-acp-worker/src/py_repr.hpp"

namespace dorv_acp_worker::python_module {

namespace {

using pyffi::Ref;
using pyffi::Result;
using pyffi::Slots;
using pyffi::Unexpected;

struct PyTaskReply {
  PyObject_HEAD
  TaskReply value;
};

// Valid only when self is an instance of this type, which holds for the slot functions and is
// checked in task_reply_of.
const TaskReply& reply_of(PyObject* self) { return reinterpret_cast<PyTaskReply*>(self)->value; }

// Shared by the constructor, from_json and new_task_reply, so allocation and placement new happen
// in one place; if tp_alloc fails, its pending Python error is returned.
Result<Ref> make(PyTypeObject* type, TaskReply reply) {
  Ref obj = Ref::steal(type->tp_alloc(type, 0));
  if (!obj) return pyffi::fetch();
  new (&reinterpret_cast<PyTaskReply*>(obj.get())->value) TaskReply(std::move(reply));
  return obj;
}

// Treats an absent argument and None alike as an empty optional; any other object must be a str,
// or the argument error is returned.
Result<std::optional<std::string>> optional_text(PyObject* obj, const char* name) {
  if (obj == nullptr || obj == Py_None) return std::optional<std::string>();
  auto s = pyffi::str_arg(obj, name);
  if (!s) return Unexpected(std::move(s.error()));
  return std::optional<std::string>(std::string(*s));
}

// Binds var to the Result of expr and returns its error at once; after that, var holds a success
// value reached with * or ->.
#define TRY_ASSIGN(var, expr)    \
  auto var = (expr);             \
  if (!var) return Unexpected(std::move(var.error()))

const pyffi::Signature kNew{"TaskReply", "__new__", {"model_id", "content", "diff", "diff_applied", "emission_shape"}, 4};
// Converts all five arguments before testing model_id, so a wrong type in any argument is reported
// ahead of an empty model_id. empty_diff is computed from diff, never passed in: a diff of "\n  "
// gives true.
Result<Ref> new_body(PyTypeObject* type, const Slots& s) {
  TRY_ASSIGN(model_id, pyffi::str_arg(s[0], "model_id"));
  TRY_ASSIGN(content, pyffi::str_arg(s[1], "content"));
  TRY_ASSIGN(diff, pyffi::str_arg(s[2], "diff"));
  TRY_ASSIGN(diff_applied, pyffi::bool_arg(s[3], "diff_applied"));
  TRY_ASSIGN(emission_shape, optional_text(s[4], "emission_shape"));
  if (model_id->empty()) return pyffi::runtime_error("TaskReply.model_id is mandatory and must not be empty");
  TaskReply r;
  r.model_id = std::string(*model_id);
  r.content = std::string(*content);
  r.diff = std::string(*diff);
  r.empty_diff = is_empty_diff(r.diff);
  r.diff_applied = *diff_applied;
  r.emission_shape = std::move(*emission_shape);
  return make(type, std::move(r));
}

const pyffi::Signature kFromJson{"TaskReply", "from_json", {"s"}, 1};
// Takes the record as read, so empty_diff and model_id come from the text and are neither
// recomputed nor checked. A decode failure is raised as "decode: " followed by the reader's text,
// which gives the line and column.
Result<Ref> from_json_body(PyObject* cls, const Slots& s) {
  TRY_ASSIGN(text, pyffi::str_arg(s[0], "s"));
  auto reply = read_task_reply(*text);
  if (!reply) return pyffi::runtime_error(fmt::format("decode: {}", reply.error().text()));
  return make(reinterpret_cast<PyTypeObject*>(cls), std::move(*reply));
}

// Writes the whole record, so raw_emission and metrics are included even though they have no
// getters.
Result<Ref> to_json_body(PyObject* self) { return pyffi::str(write_task_reply(reply_of(self))); }

PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return pyffi::constructor<kNew, new_body>(type, args, kwargs);
}

// Reads the type before the storage is freed, destroys the record, frees the storage, then
// releases the instance's reference to its heap type.
void dealloc(PyObject* self) noexcept {
  PyTypeObject* type = Py_TYPE(self);
  std::destroy_at(&reinterpret_cast<PyTaskReply*>(self)->value);
  type->tp_free(self);
  Py_DECREF(type);
}

// Shows model_id, the two flags and emission_shape, and leaves out content and diff; model_id goes
// inside single quotes without escaping.
PyObject* repr(PyObject* self) noexcept {
  return pyffi::guarded([&]() {
    const TaskReply& r = reply_of(self);
    return pyffi::str(fmt::format("TaskReply(model_id='{}', empty_diff={}, diff_applied={}, emission_shape={})",
                                  r.model_id, r.empty_diff, r.diff_applied, debug_option(r.emission_shape)));
  });
}

// Each member pointer instantiates its own getter, so the table below names the field at compile
// time.
template <std::string TaskReply::*Member>
PyObject* get_text(PyObject* self, void*) noexcept {
  return pyffi::guarded([&]() { return pyffi::str(reply_of(self).*Member); });
}
template <bool TaskReply::*Member>
PyObject* get_bool(PyObject* self, void*) noexcept {
  return pyffi::guarded([&]() -> Result<Ref> { return pyffi::boolean(reply_of(self).*Member); });
}
PyObject* get_emission_shape(PyObject* self, void*) noexcept {
  return pyffi::guarded([&]() -> Result<Ref> {
    const auto& shape = reply_of(self).emission_shape;
    if (!shape) return pyffi::none();
    return pyffi::str(*shape);
  });
}

// The setter slots are null, so every attribute is read-only; the table ends with the null
// sentinel Python expects.
PyGetSetDef kGetters[] = {
    {"model_id", get_text<&TaskReply::model_id>, nullptr, nullptr, nullptr},
    {"content", get_text<&TaskReply::content>, nullptr, nullptr, nullptr},
    {"diff", get_text<&TaskReply::diff>, nullptr, nullptr, nullptr},
    {"empty_diff", get_bool<&TaskReply::empty_diff>, nullptr, nullptr, nullptr},
    {"diff_applied", get_bool<&TaskReply::diff_applied>, nullptr, nullptr, nullptr},
    {"emission_shape", get_emission_shape, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// METH_CLASS makes from_json receive the class as its first argument, which from_body then uses as
// the type to allocate.
PyMethodDef kMethods[] = {
    pyffi::noargs_method<to_json_body>("to_json", "to_json($self)\n--\n\nSerialize to a JSON string (the ACP wire format)."),
    pyffi::method<kFromJson, from_json_body>(
        "from_json($cls, s)\n--\n\nParse a JSON string in ACP wire format back into a `TaskReply`.", METH_CLASS),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("TaskReply(model_id, content, diff, diff_applied, emission_shape=None)\n--\n\n"
                                  "One ACP `prompt` reply. `model_id` is mandatory \xe2\x80\x94 the constructor\n"
                                  "raises if it's empty.")},
    {Py_tp_new, reinterpret_cast<void*>(&tp_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(&repr)},
    {Py_tp_getset, kGetters},
    {Py_tp_methods, kMethods},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE the class cannot be subclassed.
PyType_Spec kSpec = {
    "dorv_agent._dorv_agent.acp_worker.TaskReply",
    sizeof(PyTaskReply),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    kSlots,
};

pyffi::LazyType g_type(&kSpec);

}  // namespace

Result<PyObject*> task_reply_type() { return g_type.get(); }

// Lets C++ hand a finished record to Python, and fails with the type's error if the class object
// cannot be created.
Result<Ref> new_task_reply(TaskReply reply) {
  auto type = g_type.get();
  if (!type) return Unexpected(std::move(type.error()));
  return make(reinterpret_cast<PyTypeObject*>(*type), std::move(reply));
}

// Clears any failure to create the class, so callers only ever see nullptr; PyObject_TypeCheck
// also accepts subtypes. The returned pointer is valid only while obj is alive.
const TaskReply* task_reply_of(PyObject* obj) {
  auto type = g_type.get();
  if (!type) {
    PyErr_Clear();
    return nullptr;
  }
  if (!PyObject_TypeCheck(obj, reinterpret_cast<PyTypeObject*>(*type))) return nullptr;
  return &reply_of(obj);
}

}  // namespace dorv_acp_worker::python_module
