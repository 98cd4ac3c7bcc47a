// Test hooks for the session record codecs: the canonical bytes of the sample records, the typed
// read of given bytes by record kind, and the strict journal node decoder.
#include <Python.h>

#include <string>
#include <string_view>

#include "agent-harness/src/session/node_decoding.hpp"
#include "agent-harness/src/codec/record_samples.hpp"
#include "testhooks/hooks.hpp"

namespace {

namespace codec = agent_harness::codec;

PyObject* to_py(const content_codec::Bytes& bytes) {
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()), static_cast<Py_ssize_t>(bytes.size()));
}

PyObject* fail(const std::string& text) {
  PyErr_SetString(PyExc_ValueError, text.c_str());
  return nullptr;
}

const std::vector<codec::samples::Sample>& samples() {
  static const std::vector<codec::samples::Sample> all = codec::samples::all();
  return all;
}

const codec::samples::Sample* find_sample(PyObject* name) {
  const char* text = PyUnicode_AsUTF8(name);
  if (text == nullptr) return nullptr;
  for (const auto& s : samples()) {
    if (s.name == text) return &s;
  }
  PyErr_Format(PyExc_KeyError, "no sample %s", text);
  return nullptr;
}

// records_sample_names() -> list[str]
PyObject* records_sample_names(PyObject*, PyObject*) {
  PyObject* list = PyList_New(0);
  if (list == nullptr) return nullptr;
  for (const auto& s : samples()) {
    PyObject* name = PyUnicode_FromStringAndSize(s.name.data(), static_cast<Py_ssize_t>(s.name.size()));
    if (name == nullptr || PyList_Append(list, name) < 0) {
      Py_XDECREF(name);
      Py_DECREF(list);
      return nullptr;
    }
    Py_DECREF(name);
  }
  return list;
}

// records_sample(name: str) -> bytes: the canonical bytes of the named sample.
PyObject* records_sample(PyObject*, PyObject* name) {
  const auto* s = find_sample(name);
  if (s == nullptr) return nullptr;
  auto bytes = s->encode();
  if (!bytes) return fail(bytes.error().text());
  return to_py(*bytes);
}

// records_reread(name: str, data: bytes) -> bytes: canonical check, typed read as the named
// sample's record type and re-encoding; ValueError with the codec error's text.
PyObject* records_reread(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 2) return fail("records_reread(name, data)");
  const auto* s = find_sample(args[0]);
  if (s == nullptr) return nullptr;
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(args[1], &data, &size) < 0) return nullptr;
  auto bytes = s->reread(content_codec::as_bytes(std::string_view(data, static_cast<std::size_t>(size))));
  if (!bytes) return fail(bytes.error().text());
  return to_py(*bytes);
}

// records_reads_back(name: str, data: bytes) -> bool: the typed value read equals the sample.
PyObject* records_reads_back(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 2) return fail("records_reads_back(name, data)");
  const auto* s = find_sample(args[0]);
  if (s == nullptr) return nullptr;
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(args[1], &data, &size) < 0) return nullptr;
  return PyBool_FromLong(s->reads_back(content_codec::as_bytes(std::string_view(data, static_cast<std::size_t>(size)))));
}

// journal_decode(data: bytes) -> bytes: the strict node decoder, then the node writer; ValueError
// with the codec error's text.
PyObject* journal_decode(PyObject*, PyObject* arg) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(arg, &data, &size) < 0) return nullptr;
  auto node = agent_harness::session::decode_journal_record(
      content_codec::as_bytes(std::string_view(data, static_cast<std::size_t>(size))));
  if (!node) return fail(node.error().text());
  auto bytes = codec::encode_journal_node(*node);
  if (!bytes) return fail(bytes.error().text());
  return to_py(*bytes);
}

DORV_TESTHOOK("records_sample_names", METH_NOARGS, records_sample_names);
DORV_TESTHOOK("records_sample", METH_O, records_sample);
DORV_TESTHOOK("records_reread", METH_FASTCALL, records_reread);
DORV_TESTHOOK("records_reads_back", METH_FASTCALL, records_reads_back);
DORV_TESTHOOK("journal_decode", METH_O, journal_decode);

}  // namespace
