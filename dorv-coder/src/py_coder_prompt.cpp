/*
 * Defines the Python type that wraps a built CoderPrompt. new_coder_prompt allocates an instance
 * of the lazily created type and constructs the C++ value in place. The getters turn its fields
 * into new Python strings or a list of strings, and dealloc destroys the value before freeing the
 * memory. Python code cannot instantiate the type itself.
 */
#include <fmt/format.h>

#include <memory>
#include <new>

#include "dorv-coder/src/py_emission.hpp"

namespace dorv_coder::python_module {

namespace {

using pyffi::Ref;
using pyffi::Result;

// PyObject_HEAD comes first so an object pointer can be cast to this struct. tp_alloc only zeroes
// memory, so value is constructed and destroyed by hand.
struct PyCoderPrompt {
  PyObject_HEAD
  CoderPrompt value;
};

const CoderPrompt& prompt_of(PyObject* self) { return reinterpret_cast<PyCoderPrompt*>(self)->value; }

// The type is read before freeing, because each heap-type instance holds a reference to its type,
// which is released last.
void dealloc(PyObject* self) noexcept {
  PyTypeObject* type = Py_TYPE(self);
  std::destroy_at(&reinterpret_cast<PyCoderPrompt*>(self)->value);
  type->tp_free(self);
  Py_DECREF(type);
}

// Shows string sizes in bytes, labelled chars, and the number of included files, never their
// content.
PyObject* repr(PyObject* self) noexcept {
  return pyffi::guarded([&]() {
    const CoderPrompt& p = prompt_of(self);
    return pyffi::str(fmt::format("CoderPrompt(system={} chars, user={} chars, included={})", p.system.size(),
                                  p.user.size(), p.included_files.size()));
  });
}

PyObject* get_system(PyObject* self, void*) noexcept {
  return pyffi::guarded([&]() { return pyffi::str(prompt_of(self).system); });
}
PyObject* get_user(PyObject* self, void*) noexcept {
  return pyffi::guarded([&]() { return pyffi::str(prompt_of(self).user); });
}
PyObject* get_included_files(PyObject* self, void*) noexcept {
  return pyffi::guarded([&]() { return pyffi::str_list(prompt_of(self).included_files); });
}

// No setters, so all three attributes are read-only; the null entry ends the table.
PyGetSetDef kGetters[] = {
    {"system", get_system, nullptr, nullptr, nullptr},
    {"user", get_user, nullptr, nullptr, nullptr},
    {"included_files", get_included_files, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("Built prompt: `system` + `user` strings ready for inference, plus\n"
                                  "the list of files actually injected.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(&repr)},
    {Py_tp_getset, kGetters},
    {0, nullptr},
};

PyType_Spec kSpec = {
    "dorv_agent._dorv_agent.coder.CoderPrompt",
    sizeof(PyCoderPrompt),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    kSlots,
};

pyffi::LazyType g_type(&kSpec);

}  // namespace

Result<PyObject*> coder_prompt_type() { return g_type.get(); }

Result<Ref> new_coder_prompt(CoderPrompt value) {
  auto type = g_type.get();
  if (!type) return pyffi::Unexpected(std::move(type.error()));
  auto* t = reinterpret_cast<PyTypeObject*>(*type);
  Ref obj = Ref::steal(t->tp_alloc(t, 0));
  if (!obj) return pyffi::fetch();
  // Placement new into the zeroed slot; dealloc relies on this, since it destroys value
  // unconditionally. If tp_alloc fails, fetch returns the pending Python error.
  new (&reinterpret_cast<PyCoderPrompt*>(obj.get())->value) CoderPrompt(std::move(value));
  return obj;
}

}  // namespace dorv_coder::python_module
