// The Python hash of a 64-bit unsigned value: read as signed, with -1 (reserved by CPython for
// errors) turned into -2, as 2^64 - 2 already is.
#pragma once

#include <Python.h>

#include <cstdint>

namespace dorv_core::python {

inline Py_hash_t python_hash(std::uint64_t v) {
  auto h = static_cast<Py_hash_t>(v);
  return h == -1 ? -2 : h;
}

}  // namespace dorv_core::python
