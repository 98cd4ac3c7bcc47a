// Test hooks for BLAKE3 hashing.
#include <Python.h>

#include "platform/blake3/blake3.hpp"
#include "testhooks/hooks.hpp"

namespace {

// blake3(b: bytes) -> bytes (32-byte digest)
PyObject* blake3_digest(PyObject*, PyObject* arg) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(arg, &data, &size) < 0) return nullptr;
  auto d = blake3::blake3_256(std::string_view(data, static_cast<std::size_t>(size)));
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(d.data()), static_cast<Py_ssize_t>(d.size()));
}

DORV_TESTHOOK("blake3", METH_O, blake3_digest);

}  // namespace
