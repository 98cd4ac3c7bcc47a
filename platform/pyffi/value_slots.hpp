// The hash and comparison slots of a class whose instances are immutable values: the hash is a
// 64-bit digest of the value, and two instances are equal when their values are.
//
//   std::uint64_t digest(const Id& id);
//   .slots = {pyffi::hash<digest>(), pyffi::equality<id_class>()}
#pragma once

#include <cstdint>
#include <tuple>
#include <type_traits>

#include "platform/pyffi/pyffi.hpp"

namespace pyffi {

// The Python hash of a 64-bit unsigned value: read as signed, with -1 (reserved by CPython for
// errors) turned into -2, as 2^64 - 2 already is.
inline Py_hash_t python_hash(std::uint64_t v) {
  auto h = static_cast<Py_hash_t>(v);
  return h == -1 ? -2 : h;
}

namespace detail {

template <auto Digest>
Py_hash_t hash_entry(PyObject* self) {
  using T = Value<std::tuple_element_t<0, typename BodyTraits<decltype(Digest)>::Args>>;
  return python_hash(Digest(Object<T>::of(self)->value));
}

// == between two instances of the class by their values; != is the negation of Python's ==;
// anything else, or another kind of object, is NotImplemented.
template <auto ClassOf>
PyObject* equality_entry(PyObject* self, PyObject* other, int op) {
  using C = std::remove_reference_t<decltype(ClassOf())>;
  if (op == Py_NE) {
    PyObject* eq = PyObject_RichCompare(self, other, Py_EQ);
    if (eq == nullptr) return nullptr;
    int truth = PyObject_IsTrue(eq);
    Py_DECREF(eq);
    if (truth < 0) return nullptr;
    return PyBool_FromLong(!truth);
  }
  if (op != Py_EQ || !ClassOf().is_instance(other)) Py_RETURN_NOTIMPLEMENTED;
  return PyBool_FromLong(C::of(self) == C::of(other));
}

}  // namespace detail

// The hash slot: body `std::uint64_t(const T&)`, its result made a Python hash by python_hash.
template <auto Digest>
PyType_Slot hash() {
  return PyType_Slot{Py_tp_hash, reinterpret_cast<void*>(&detail::hash_entry<Digest>)};
}

// The rich-comparison slot of the class `ClassOf()` (its accessor), by T's ==.
template <auto ClassOf>
PyType_Slot equality() {
  return PyType_Slot{Py_tp_richcompare, reinterpret_cast<void*>(&detail::equality_entry<ClassOf>)};
}

}  // namespace pyffi
