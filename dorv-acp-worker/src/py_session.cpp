// The Python class `Session`: the per-session settings of the ACP worker, fixed at construction.
#include <fmt/format.h>

#include <memory>
#include <new>
#include <optional>
#include <string>

#include "dorv-acp-worker/src/py_repr.hpp"
#include "dorv-acp-worker/src/python_module.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_acp_worker::python_module {

namespace {

using pyffi::Ref;
using pyffi::Result;
using pyffi::Slots;
using pyffi::Unexpected;

// Holds the workspace path in the file system's bytes, which need not be valid UTF-8, so the
// getter and repr convert it lossily.
struct SessionSettings {
  std::string workspace_path;  // as the file system spells it
  bool coder_enabled = false;
  std::optional<std::string> model_override;
};

// Lays out the instance as the Python object header followed by the settings; new_body
// placement-constructs the settings and dealloc destroys them.
struct PySession {
  PyObject_HEAD
  SessionSettings value;
};

const SessionSettings& settings_of(PyObject* self) { return reinterpret_cast<PySession*>(self)->value; }

// The later slots may be nullptr when their argument was not passed, which new_body checks for
// before converting them.
const pyffi::Signature kNew{"Session", "__new__", {"workspace_path", "coder_enabled", "model_override"}, 1};
// Converts every argument before allocating, so a bad argument raises without creating an object;
// coder_enabled stays false when absent, and model_override stays empty when it is absent or None.
Result<Ref> new_body(PyTypeObject* type, const Slots& s) {
  SessionSettings v;
  auto path = pyffi::path_arg(s[0], "workspace_path");
  if (!path) return Unexpected(std::move(path.error()));
  v.workspace_path = std::move(*path);
  if (s[1] != nullptr) {
    auto enabled = pyffi::bool_arg(s[1], "coder_enabled");
    if (!enabled) return Unexpected(std::move(enabled.error()));
    v.coder_enabled = *enabled;
  }
  if (s[2] != nullptr && s[2] != Py_None) {
    auto m = pyffi::str_arg(s[2], "model_override");
    if (!m) return Unexpected(std::move(m.error()));
    v.model_override = std::string(*m);
  }
  // tp_alloc gives storage with no live SessionSettings in it; the placement new below makes value
  // valid, and dealloc depends on that. A failed allocation leaves a Python error, which fetch
  // returns.
  Ref obj = Ref::steal(type->tp_alloc(type, 0));
  if (!obj) return pyffi::fetch();
  new (&reinterpret_cast<PySession*>(obj.get())->value) SessionSettings(std::move(v));
  return obj;
}

PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return pyffi::constructor<kNew, new_body>(type, args, kwargs);
}

// Reads the type before tp_free because self is gone afterwards, destroys the settings before
// freeing the storage, then drops the reference that an instance of a heap type holds on its type.
void dealloc(PyObject* self) noexcept {
  PyTypeObject* type = Py_TYPE(self);
  std::destroy_at(&reinterpret_cast<PySession*>(self)->value);
  type->tp_free(self);
  Py_DECREF(type);
}

// Session('/w', True, 'm') shows as Session(workspace_path='/w', coder_enabled=true,
// model_override=Some("m")), because fmt writes the bool in lower case.
PyObject* repr(PyObject* self) noexcept {
  return pyffi::guarded([&]() {
    const SessionSettings& v = settings_of(self);
    return pyffi::str(fmt::format("Session(workspace_path='{}', coder_enabled={}, model_override={})",
                                  text::utf8_lossy(v.workspace_path), v.coder_enabled,
                                  debug_option(v.model_override)));
  });
}

PyObject* get_workspace_path(PyObject* self, void*) noexcept {
  return pyffi::guarded([&]() { return pyffi::str(text::utf8_lossy(settings_of(self).workspace_path)); });
}
PyObject* get_coder_enabled(PyObject* self, void*) noexcept {
  return pyffi::guarded([&]() -> Result<Ref> { return pyffi::boolean(settings_of(self).coder_enabled); });
}
// Gives None when no override was passed.
PyObject* get_model_override(PyObject* self, void*) noexcept {
  return pyffi::guarded([&]() -> Result<Ref> {
    const auto& m = settings_of(self).model_override;
    if (!m) return pyffi::none();
    return pyffi::str(*m);
  });
}

// The setter slots are null, so the attributes are read-only and assigning one raises.
PyGetSetDef kGetters[] = {
    {"workspace_path", get_workspace_path, nullptr, nullptr, nullptr},
    {"coder_enabled", get_coder_enabled, nullptr, nullptr, nullptr},
    {"model_override", get_model_override, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// A doc string whose first line is followed by "--" gives the text signature Python reports on
// introspection.
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("Session(workspace_path, coder_enabled=False, model_override=None)\n--\n\n"
                                  "Per-session ACP state.")},
    {Py_tp_new, reinterpret_cast<void*>(&tp_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(&repr)},
    {Py_tp_getset, kGetters},
    {0, nullptr},
};

// Py_TPFLAGS_BASETYPE is not set, so the class cannot be subclassed, and IMMUTABLETYPE stops
// attributes from being set on the class itself.
PyType_Spec kSpec = {
    "dorv_agent._dorv_agent.acp_worker.Session",
    sizeof(PySession),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    kSlots,
};

// Builds the class object from kSpec on the first get, not when the module loads.
pyffi::LazyType g_type(&kSpec);

}  // namespace

// Returns the lazily created class object.
Result<PyObject*> session_type() { return g_type.get(); }

}  // namespace dorv_acp_worker::python_module
