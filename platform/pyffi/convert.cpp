// Conversion of arguments into native values and of native results into Python objects.
#include <fmt/format.h>

#include "platform/pyffi/pyffi.hpp"

namespace pyffi {

// Returns the qualified name of obj's type for use in error texts. If the name cannot be got or
// read as UTF-8, the pending error is cleared and a fixed placeholder is returned, so building a
// message never leaves an exception behind.
std::string type_qualname(PyObject* obj) {
  // PyType_GetQualName returns a new reference or null. A null name skips straight to the
  // placeholder through the nullptr test below.
  Ref name = Ref::steal(PyType_GetQualName(Py_TYPE(obj)));
  const char* s = name ? PyUnicode_AsUTF8(name.get()) : nullptr;
  if (s == nullptr) {
    PyErr_Clear();
    return "<failed to extract type name>";
  }
  return s;
}

// None gets its own wording without the word "object", e.g. "'None' is not an instance of 'str'"
// against "'int' object is not an instance of 'str'".
std::string not_instance_message(PyObject* obj, std::string_view target) {
  if (obj == Py_None) return fmt::format("'None' is not an instance of '{}'", target);
  return fmt::format("'{}' object is not an instance of '{}'", type_qualname(obj), target);
}

// Only an exact TypeError is rewritten, so a subclass or another exception type passes through
// untouched. A null name also returns err as is, which is how sequence elements, converted with a
// null name, keep their plain text.
Error with_arg_name(const char* name, Error err) {
  if (name == nullptr || !err.exc || Py_TYPE(err.exc.get()) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError))
    return err;
  // If the message cannot be read, the error raised while reading it is returned in place of err.
  Ref text = Ref::steal(PyObject_Str(err.exc.get()));
  const char* msg = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
  if (msg == nullptr) return Error::fetch();
  // A new TypeError is built rather than the old one edited, e.g. "argument 'kind': 'int' object
  // is not an instance of 'str'".
  Error out = make_error(PyExc_TypeError, fmt::format("argument '{}': {}", name, msg));
  // PyException_GetCause gives a new reference, which PyException_SetCause consumes, so the
  // original cause moves across with no extra release.
  if (PyObject* cause = PyException_GetCause(err.exc.get())) PyException_SetCause(out.exc.get(), cause);  // steals
  return out;
}

namespace {
// What Python's os functions raise for a path holding a NUL byte.
Unexpected embedded_null() { return value_error("embedded null byte"); }

Unexpected refuse(PyObject* obj, const char* name, std::string_view target) { return wrong_type(obj, name, target); }
}  // namespace

// This always yields a TypeError. The argument prefix is added only when name is non-null.
Unexpected wrong_type(PyObject* obj, const char* name, std::string_view target) {
  return Unexpected(with_arg_name(name, make_error(PyExc_TypeError, not_instance_message(obj, target))));
}

// The view points into the str's own UTF-8 buffer, so it is valid only while obj is alive.
// Subclasses of str pass PyUnicode_Check.
Result<std::string_view> str_arg(PyObject* obj, const char* name) {
  if (!PyUnicode_Check(obj)) return refuse(obj, name, "str");
  Py_ssize_t len = 0;
  const char* s = PyUnicode_AsUTF8AndSize(obj, &len);
  if (s == nullptr) return fetch();  // UnicodeEncodeError for lone surrogates, unchanged
  return std::string_view(s, static_cast<std::size_t>(len));
}

// bytes and its subclasses pass, but bytearray and memoryview are refused with target "bytes".
Result<std::string_view> bytes_arg(PyObject* obj, const char* name) {
  if (!PyBytes_Check(obj)) return refuse(obj, name, "bytes");
  return std::string_view(PyBytes_AS_STRING(obj), static_cast<std::size_t>(PyBytes_GET_SIZE(obj)));
}

// Accepts anything with __index__, not only int. A failure in PyNumber_Index, such as for a float,
// gets the argument prefix. A range failure below is an OverflowError and is passed on without it.
Result<std::uint64_t> u64_arg(PyObject* obj, const char* name) {
  Ref index = Ref::steal(PyNumber_Index(obj));
  if (!index) return Unexpected(with_arg_name(name, Error::fetch()));
  unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  // 2^64 - 1 also comes back as this value, so only a pending error marks failure. For example, -1
  // gives "can't convert negative int to unsigned" and 2**64 gives "int too big to convert".
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return fetch();  // OverflowError unchanged
  return static_cast<std::uint64_t>(v);
}

Result<std::int64_t> i64_arg(PyObject* obj, const char* name) {
  Ref index = Ref::steal(PyNumber_Index(obj));
  if (!index) return Unexpected(with_arg_name(name, Error::fetch()));
  long long v = PyLong_AsLongLong(index.get());
  // -1 is a legal result, so only PyErr_Occurred separates the error case.
  if (v == -1 && PyErr_Occurred()) return fetch();
  return static_cast<std::int64_t>(v);
}

// Takes a str, or an os.PathLike whose __fspath__ gives a str, and returns its file-system encoded
// bytes. A bytes object, or a PathLike giving bytes, is refused with target "str".
Result<std::string> path_arg(PyObject* obj, const char* name) {
  Ref text = Ref::borrow(obj);
  // str and bytes skip PyOS_FSPath, so refusing a bytes argument names 'bytes' itself.
  if (!PyUnicode_Check(obj) && !PyBytes_Check(obj) && PyObject_HasAttrString(obj, "__fspath__")) {
    text = Ref::steal(PyOS_FSPath(obj));
    if (!text) return Unexpected(with_arg_name(name, Error::fetch()));
  }
  // For a PathLike, the refusal names the type that __fspath__ returned, not the original object.
  if (!PyUnicode_Check(text.get())) return refuse(text.get(), name, "str");
  // The file-system encoding and its error handler apply here, so a lone surrogate can become a
  // raw byte instead of failing.
  Ref encoded = Ref::steal(PyUnicode_EncodeFSDefault(text.get()));
  if (!encoded) return fetch();
  std::string path(PyBytes_AS_STRING(encoded.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get())));
  // The NUL test runs on the encoded result, e.g. 'a\0b' gives ValueError "embedded null byte".
  if (path.find('\0') != std::string::npos) return embedded_null();
  return path;
}

namespace detail {

// Unlike path_arg, only a real str is accepted (no __fspath__), and the text stays UTF-8 with no
// file-system encoding.
Result<PathText> path_text_arg(PyObject* obj, const char* name) {
  auto text = str_arg(obj, name);
  if (!text) return Unexpected(std::move(text.error()));
  if (text->find('\0') != std::string_view::npos) return embedded_null();
  return PathText{std::string(*text)};
}

Result<std::filesystem::path> fs_path_arg(PyObject* obj, const char* name) {
  auto path = path_arg(obj, name);
  if (!path) return Unexpected(std::move(path.error()));
  return std::filesystem::path(std::move(*path));
}

// Narrow integer converters use this when a value fits in 64 bits but not in the target type, e.g.
// 256 for uint8_t.
Unexpected integer_out_of_range() { return fail(PyExc_OverflowError, "out of range integral type conversion attempted"); }

}  // namespace detail

// Only the two singletons pass. The int 1 or any other truthy object is refused.
Result<bool> bool_arg(PyObject* obj, const char* name) {
  if (!PyBool_Check(obj)) return refuse(obj, name, "PyBool");
  return obj == Py_True;
}

Result<double> float_arg(PyObject* obj, const char* name) {
  // float and its subclasses take this fast path. Other objects go through __float__ or __index__
  // in PyFloat_AsDouble.
  if (PyFloat_Check(obj)) return PyFloat_AS_DOUBLE(obj);
  double v = PyFloat_AsDouble(obj);
  // -1.0 is a legal result, so the pending error is what marks failure.
  if (v == -1.0 && PyErr_Occurred()) {
    // An int beyond the float range keeps the host's OverflowError; anything else is refused.
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) return fetch();
    // The pending error is cleared so that the fixed "not an instance of 'PyFloat'" text replaces
    // it.
    PyErr_Clear();
    return refuse(obj, name, "PyFloat");
  }
  return v;
}

// list and tuple are answered without any import. Other objects are checked against
// collections.abc.Sequence, which is looked up once and then kept.
bool is_sequence(PyObject* obj) {
  if (PyList_Check(obj) || PyTuple_Check(obj)) return true;
  static PyObject* abc_sequence = nullptr;
  if (abc_sequence == nullptr) {
    Ref abc = Ref::steal(PyImport_ImportModule("collections.abc"));
    // A failed import or lookup leaves its exception pending and returns false. abc_sequence stays
    // null, so the next call tries again.
    if (!abc) return false;
    abc_sequence = PyObject_GetAttrString(abc.get(), "Sequence");
    if (abc_sequence == nullptr) return false;
  }
  int r = PyObject_IsInstance(obj, abc_sequence);
  return r == 1;  // an error (-1) stays pending for the caller
}

Ref none() { return Ref::borrow(Py_None); }
Ref boolean(bool b) { return Ref::borrow(b ? Py_True : Py_False); }

// Invalid UTF-8 fails with the decoder's UnicodeDecodeError, returned through fetch.
Result<Ref> str(std::string_view utf8) {
  PyObject* s = PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), nullptr);
  if (s == nullptr) return fetch();
  return Ref::steal(s);
}

// The bytes are copied into the new object, so data need not outlive the call.
Result<Ref> bytes(std::string_view data) {
  PyObject* b = PyBytes_FromStringAndSize(data.data(), static_cast<Py_ssize_t>(data.size()));
  if (b == nullptr) return fetch();
  return Ref::steal(b);
}

Result<Ref> u64(std::uint64_t v) {
  PyObject* o = PyLong_FromUnsignedLongLong(v);
  if (o == nullptr) return fetch();
  return Ref::steal(o);
}

Result<Ref> i64(std::int64_t v) {
  PyObject* o = PyLong_FromLongLong(v);
  if (o == nullptr) return fetch();
  return Ref::steal(o);
}

Result<Ref> f64(double v) {
  PyObject* o = PyFloat_FromDouble(v);
  if (o == nullptr) return fetch();
  return Ref::steal(o);
}

// The list is created at full size and filled slot by slot. PyList_SET_ITEM takes over each
// reference given up by release(). A failing element returns its error instead of the list.
Result<Ref> str_list(std::span<const std::string> items) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return fetch();
  for (std::size_t i = 0; i < items.size(); ++i) {
    Result<Ref> s = str(items[i]);
    if (!s) return Unexpected(std::move(s.error()));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), s->release());
  }
  return list;
}

}  // namespace pyffi
