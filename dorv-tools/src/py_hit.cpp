/*
 * Exposes a C++ Hit to Python through a type built from a spec on first use. new_hit constructs
 * the Hit in place inside the object's storage, dealloc destroys it by hand, and each getter
 * converts one field to a new Python value on every access. The flags make the type immutable and
 * keep Python code from creating instances, so new_hit is the only way one is made.
 */
#include "dorv-tools/src/py_hit.hpp"

#include <new>

#include "dorv-tools/src/hit_repr.hpp"

namespace dorv_tools::python_module {
namespace {

struct PyHit {
  PyObject_HEAD
  Hit value;
};

const Hit& hit_of(PyObject* self) { return reinterpret_cast<PyHit*>(self)->value; }

void dealloc(PyObject* self) noexcept {
  PyTypeObject* type = Py_TYPE(self);
  // The Hit was built with placement new, so its destructor must run explicitly before the memory
  // is freed.
  reinterpret_cast<PyHit*>(self)->value.~Hit();
  type->tp_free(self);
  // Each instance of a heap type holds a reference to its type, released only after the object's
  // memory is freed.
  Py_DECREF(type);
}

PyObject* repr(PyObject* self) noexcept {
  return pyffi::guarded([&]() { return pyffi::str(hit_repr(hit_of(self))); });
}

PyObject* get_path(PyObject* self, void*) noexcept {
  return pyffi::guarded([&]() { return pyffi::str(hit_of(self).path); });
}
PyObject* get_line_number(PyObject* self, void*) noexcept {
  return pyffi::guarded([&]() { return pyffi::u64(hit_of(self).line_number); });
}
PyObject* get_line(PyObject* self, void*) noexcept {
  return pyffi::guarded([&]() { return pyffi::str(hit_of(self).line); });
}

PyGetSetDef kGetters[] = {
    {"path", get_path, nullptr, nullptr, nullptr},
    {"line_number", get_line_number, nullptr, nullptr, nullptr},
    {"line", get_line, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("One search result row.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(&repr)},
    {Py_tp_getset, kGetters},
    {0, nullptr},
};

PyType_Spec kSpec = {
    "dorv_agent._dorv_agent.tools.Hit",
    sizeof(PyHit),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    kSlots,
};

pyffi::LazyType g_hit_type(&kSpec);

}  // namespace

pyffi::Result<PyObject*> hit_type() { return g_hit_type.get(); }

pyffi::Result<pyffi::Ref> new_hit(Hit hit) {
  auto type = hit_type();
  if (!type) return pyffi::Unexpected(std::move(type.error()));
  auto* t = reinterpret_cast<PyTypeObject*>(*type);
  pyffi::Ref obj = pyffi::Ref::steal(t->tp_alloc(t, 0));
  if (!obj) return pyffi::fetch();
  // tp_alloc gives raw storage only; placement new constructs the Hit there by moving in the
  // argument.
  new (&reinterpret_cast<PyHit*>(obj.get())->value) Hit(std::move(hit));
  return obj;
}

}  // namespace dorv_tools::python_module
