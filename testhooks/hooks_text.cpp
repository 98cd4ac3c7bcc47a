// Test hooks for UTF-8 validation, the White_Space set, character counting and display width.
#include <Python.h>

#include <string>

#include "platform/text/utf8.hpp"
#include "platform/text/white_space.hpp"
#include "platform/text/width.hpp"
#include "testhooks/hooks.hpp"

namespace {

// utf8_check(b: bytes) -> None | (valid_up_to, error_len | None, text)
PyObject* utf8_check(PyObject*, PyObject* arg) {
  // Reads the bytes object's own buffer without copying; a non-bytes argument fails here with the
  // Python error already set.
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(arg, &data, &size) < 0) return nullptr;
  auto e = text::check_utf8(std::string_view(data, static_cast<std::size_t>(size)));
  // check_utf8 gives no error for valid input, so valid bytes map to None rather than a tuple.
  if (!e) Py_RETURN_NONE;
  const std::string t = e->text();
  // The "N" format below takes over one reference to each object, so None needs a reference of its
  // own, just as the new int has one.
  PyObject* len = e->error_len ? PyLong_FromLong(*e->error_len) : Py_NewRef(Py_None);
  PyObject* message = PyUnicode_FromStringAndSize(t.data(), static_cast<Py_ssize_t>(t.size()));
  // "n" packs valid_up_to as an int, and both "N" items pass ownership to the tuple, so nothing is
  // released here.
  return Py_BuildValue("(nNN)", static_cast<Py_ssize_t>(e->valid_up_to), len, message);
}

// is_white_space(code_point: int) -> bool
PyObject* is_white_space(PyObject*, PyObject* arg) {
  // PyLong_AsUnsignedLong returns (unsigned long)-1 both on error and for that real value; only
  // PyErr_Occurred tells them apart. A negative int raises OverflowError.
  const unsigned long c = PyLong_AsUnsignedLong(arg);
  if (PyErr_Occurred()) return nullptr;
  return PyBool_FromLong(text::is_white_space(static_cast<char32_t>(c)));
}

// Yields an empty view on failure, the same as for an empty str, so each caller must check
// PyErr_Occurred. The view points into the str's UTF-8 buffer and lives only as long as arg.
std::string_view utf8_of(PyObject* arg) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(arg, &size);
  return data ? std::string_view(data, static_cast<std::size_t>(size)) : std::string_view();
}

// count_chars(s: str) -> int
PyObject* count_chars(PyObject*, PyObject* arg) {
  auto s = utf8_of(arg);
  if (PyErr_Occurred()) return nullptr;
  return PyLong_FromSize_t(text::count_chars(s));
}

// display_width(s: str) -> int
PyObject* display_width(PyObject*, PyObject* arg) {
  auto s = utf8_of(arg);
  if (PyErr_Occurred()) return nullptr;
  return PyLong_FromSize_t(text::display_width(s));
}

// trim(s: str) -> str
PyObject* trim(PyObject*, PyObject* arg) {
  auto s = utf8_of(arg);
  if (PyErr_Occurred()) return nullptr;
  auto t = text::trim(s);
  return PyUnicode_FromStringAndSize(t.data(), static_cast<Py_ssize_t>(t.size()));
}

// Follows the same empty-view-on-failure rule as utf8_of, over the bytes object's buffer.
std::string_view bytes_of(PyObject* arg) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(arg, &data, &size) < 0) return {};
  return std::string_view(data, static_cast<std::size_t>(size));
}

// decode_bytes(b: bytes) -> [(code_point, byte_length), ...], decoding any bytes.
PyObject* decode_bytes(PyObject*, PyObject* arg) {
  auto s = bytes_of(arg);
  if (PyErr_Occurred()) return nullptr;
  PyObject* out = PyList_New(0);
  if (!out) return nullptr;
  // text::decode moves i forward past the code point it reads, and the loop ends only through that
  // step; e.g. the bytes C3 A9 give one entry, (0xE9, 2).
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    const char32_t c = text::decode(s, i);
    PyObject* item = Py_BuildValue("(kn)", static_cast<unsigned long>(c), static_cast<Py_ssize_t>(i - start));
    // Freeing the list also releases every item already appended; Py_XDECREF covers the case where
    // the item itself failed to build.
    if (!item || PyList_Append(out, item) < 0) {
      Py_XDECREF(item);
      Py_DECREF(out);
      return nullptr;
    }
    Py_DECREF(item);
  }
  return out;
}

// trim_bytes(b: bytes) -> bytes, trimming any bytes.
PyObject* trim_bytes(PyObject*, PyObject* arg) {
  auto s = bytes_of(arg);
  if (PyErr_Occurred()) return nullptr;
  // The trimmed view points into the argument's buffer, and it is copied into a new bytes object
  // before arg can go away.
  auto t = text::trim(s);
  return PyBytes_FromStringAndSize(t.data(), static_cast<Py_ssize_t>(t.size()));
}

DORV_TESTHOOK("utf8_check", METH_O, utf8_check);
DORV_TESTHOOK("is_white_space", METH_O, is_white_space);
DORV_TESTHOOK("count_chars", METH_O, count_chars);
DORV_TESTHOOK("display_width", METH_O, display_width);
DORV_TESTHOOK("trim", METH_O, trim);
DORV_TESTHOOK("decode_bytes", METH_O, decode_bytes);
DORV_TESTHOOK("trim_bytes", METH_O, trim_bytes);

}  // namespace
