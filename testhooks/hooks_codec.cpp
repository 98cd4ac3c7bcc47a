// Test hooks for content identifiers and canonical DAG-CBOR: identifiers of bytes, the canonical
// check, identifier parsing, and JSON values encoded canonically.
#include <Python.h>

#include <string>

#include "content-codec/canonical.hpp"
#include "content-codec/json_value.hpp"
#include "content-codec/profile.hpp"
#include "testhooks/hooks.hpp"

namespace {

using content_codec::ByteView;

bool bytes_arg(PyObject* arg, ByteView& out) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(arg, &data, &size) < 0) return false;
  out = {reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
  return true;
}

PyObject* text_result(const std::string& s) { return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())); }

PyObject* value_error(const std::string& s) {
  PyErr_SetString(PyExc_ValueError, s.c_str());
  return nullptr;
}

// codec_raw_cid(b: bytes) -> str
PyObject* codec_raw_cid(PyObject*, PyObject* arg) {
  ByteView b;
  if (!bytes_arg(arg, b)) return nullptr;
  return text_result(content_codec::raw_cid(b).to_string());
}

// codec_cid_of_canonical(b: bytes) -> str, or ValueError with the codec error's text
PyObject* codec_cid_of_canonical(PyObject*, PyObject* arg) {
  ByteView b;
  if (!bytes_arg(arg, b)) return nullptr;
  auto cid = content_codec::cid_of_canonical(b);
  if (!cid) return value_error(cid.error().text());
  return text_result(cid->to_string());
}

// codec_verify_canonical(b: bytes) -> None, or ValueError with the codec error's text
PyObject* codec_verify_canonical(PyObject*, PyObject* arg) {
  ByteView b;
  if (!bytes_arg(arg, b)) return nullptr;
  if (auto ok = content_codec::verify_canonical(b); !ok) return value_error(ok.error().text());
  Py_RETURN_NONE;
}

// codec_parse_cid(text: str, profile: str) -> str (the identifier's own text); profile is "dag",
// "raw" or "any"; ValueError with the codec error's text
PyObject* codec_parse_cid(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 2) return value_error("codec_parse_cid takes two arguments");
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(args[0], &size);
  if (!data) return nullptr;
  const char* profile = PyUnicode_AsUTF8(args[1]);
  if (!profile) return nullptr;
  const std::string_view text(data, static_cast<std::size_t>(size));
  const std::string_view p(profile);
  auto cid = p == "dag" ? content_codec::parse_dag_cbor_cid(text)
             : p == "raw" ? content_codec::parse_raw_cid(text)
                          : content_codec::parse_cid(text);
  if (!cid) return value_error(cid.error().text());
  return text_result(cid->to_string());
}

// codec_encode_json(text: str) -> bytes: the canonical DAG-CBOR of a JSON text's value
PyObject* codec_encode_json(PyObject*, PyObject* arg) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(arg, &size);
  if (!data) return nullptr;
  auto value = json::parse(std::string_view(data, static_cast<std::size_t>(size)));
  if (!value) return value_error(value.error().text());
  auto bytes = content_codec::encode_json_value(*value);
  if (!bytes) return value_error(bytes.error().text());
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes->data()), static_cast<Py_ssize_t>(bytes->size()));
}

DORV_TESTHOOK("codec_raw_cid", METH_O, codec_raw_cid);
DORV_TESTHOOK("codec_cid_of_canonical", METH_O, codec_cid_of_canonical);
DORV_TESTHOOK("codec_verify_canonical", METH_O, codec_verify_canonical);
DORV_TESTHOOK("codec_parse_cid", METH_FASTCALL, codec_parse_cid);
DORV_TESTHOOK("codec_encode_json", METH_O, codec_encode_json);

}  // namespace
