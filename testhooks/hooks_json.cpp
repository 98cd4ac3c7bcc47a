// Test hooks for the JSON reader and writer: a text read and written back compactly, and the
// float layout of the writer.
#include <Python.h>

#include <string>

#include "platform/json/json.hpp"
#include "testhooks/hooks.hpp"

namespace {

// json_roundtrip(text: str) -> str: the compact text of the value read, or ValueError with the
// reader's error text.
PyObject* json_roundtrip(PyObject*, PyObject* arg) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(arg, &size);
  if (!data) return nullptr;
  auto value = json::parse(std::string_view(data, static_cast<std::size_t>(size)));
  if (!value) {
    PyErr_SetString(PyExc_ValueError, value.error().text().c_str());
    return nullptr;
  }
  const std::string out = json::write(*value);
  return PyUnicode_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size()));
}

// json_read_bytes(b: bytes) -> bytes: json_roundtrip for a text given as raw bytes, which need
// not be UTF-8.
PyObject* json_read_bytes(PyObject*, PyObject* arg) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(arg, &data, &size) < 0) return nullptr;
  auto value = json::parse(std::string_view(data, static_cast<std::size_t>(size)));
  if (!value) {
    PyErr_SetString(PyExc_ValueError, value.error().text().c_str());
    return nullptr;
  }
  const std::string out = json::write(*value);
  return PyBytes_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size()));
}

// json_write_float(x: float) -> str
PyObject* json_write_float(PyObject*, PyObject* arg) {
  const double d = PyFloat_AsDouble(arg);
  if (d == -1.0 && PyErr_Occurred()) return nullptr;
  std::string out;
  json::write_float(out, d);
  return PyUnicode_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size()));
}

// json_write_string(b: bytes) -> bytes: the JSON string of raw bytes.
PyObject* json_write_string(PyObject*, PyObject* arg) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(arg, &data, &size) < 0) return nullptr;
  std::string out;
  json::write_string(out, std::string_view(data, static_cast<std::size_t>(size)));
  return PyBytes_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size()));
}

DORV_TESTHOOK("json_roundtrip", METH_O, json_roundtrip);
DORV_TESTHOOK("json_read_bytes", METH_O, json_read_bytes);
DORV_TESTHOOK("json_write_float", METH_O, json_write_float);
DORV_TESTHOOK("json_write_string", METH_O, json_write_string);

}  // namespace
