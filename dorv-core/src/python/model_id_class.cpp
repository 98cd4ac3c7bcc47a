#include "dorv-core/src/python/model_id_class.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "dorv-core/src/python/python_hash.hpp"

namespace dorv_core::python {
namespace {

using pyffi::Ref;
using pyffi::Result;

Result<ModelIdValue> make(std::string_view id) { return ModelIdValue{std::string(id)}; }
Result<Ref> as_str(const ModelIdValue& m) { return pyffi::str(m.text); }
Result<Ref> repr(const ModelIdValue& m) { return pyffi::str(fmt::format("ModelId('{}')", m.text)); }

// 64-bit FNV-1a of the UTF-8 bytes: independent of Python's string-hash seed.
Py_hash_t hash(PyObject* self) {
  std::uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : pyffi::Class<ModelIdValue>::of(self).text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return python_hash(h);
}

// == between two ModelIds by their bytes; != is the negation of Python's ==.
PyObject* richcompare(PyObject* self, PyObject* other, int op) {
  if (op == Py_NE) {
    PyObject* eq = PyObject_RichCompare(self, other, Py_EQ);
    if (eq == nullptr) return nullptr;
    int truth = PyObject_IsTrue(eq);
    Py_DECREF(eq);
    if (truth < 0) return nullptr;
    return PyBool_FromLong(!truth);
  }
  if (op != Py_EQ || !model_id_class().is_instance(other)) Py_RETURN_NOTIMPLEMENTED;
  return PyBool_FromLong(pyffi::Class<ModelIdValue>::of(self).text == pyffi::Class<ModelIdValue>::of(other).text);
}

}  // namespace

pyffi::Class<ModelIdValue>& model_id_class() {
  static pyffi::Class<ModelIdValue> cls({
      .name = "dorv_agent._dorv_agent.core.ModelId",
      .constructor = pyffi::constructor<"ModelId(id)", make>("Strongly-typed model identifier for audit-trail purposes."),
      .items = {pyffi::method<"ModelId", "as_str($self)", as_str>()},
      .flags = Py_TPFLAGS_IMMUTABLETYPE,
      .slots = {pyffi::repr<repr>(),
                {Py_tp_str, reinterpret_cast<void*>(&pyffi::detail::repr_entry<as_str>)},
                {Py_tp_hash, reinterpret_cast<void*>(&hash)},
                {Py_tp_richcompare, reinterpret_cast<void*>(&richcompare)}},
  });
  return cls;
}

}  // namespace dorv_core::python
