// Test hooks for the TOML reader: parse text into Python values shaped as tomllib's, give
// back the rendered text, and apply the splicing edits.
#include <Python.h>
#include <datetime.h>

#include <string>

#include "dorv-core/src/config/document_values.hpp"
#include "platform/toml/toml.hpp"
#include "testhooks/hooks.hpp"

namespace {

// Returns nullptr so that a hook can raise and return in one statement.
PyObject* raise_value_error(const std::string& message) {
  PyErr_SetString(PyExc_ValueError, message.c_str());
  return nullptr;
}

// Builds an arbitrary-precision Python int from the literal's text. For example, "-1_000" gives
// digits "-1000" in base 10, and "0b101" gives "101" in base 2, which is 5.
PyObject* integer_to_python(const std::string& literal) {
  std::string digits;
  int base = 10;
  std::size_t i = 0;
  if (!literal.empty() && (literal[0] == '+' || literal[0] == '-')) {
    if (literal[0] == '-') digits += '-';
    i = 1;
  }
  // A prefix is recognised only right after the optional sign; the size test keeps literal[i + 1]
  // in range.
  if (literal.size() > i + 1 && literal[i] == '0' && (literal[i + 1] == 'x' || literal[i + 1] == 'o' || literal[i + 1] == 'b')) {
    base = literal[i + 1] == 'x' ? 16 : literal[i + 1] == 'o' ? 8 : 2;
    i += 2;
  }
  // Underscores are dropped so that only sign and digits reach PyLong_FromString.
  for (; i < literal.size(); ++i)
    if (literal[i] != '_') digits += literal[i];
  // Cross-check the native classification on the way.
  toml::Integer n = toml::convert_integer(literal);
  // The base is passed explicitly because the prefix has already been stripped from digits.
  PyObject* value = PyLong_FromString(digits.c_str(), nullptr, base);
  // When the native conversion did not report Overflow, its decimal text must parse to the same
  // int, or a ValueError names the literal. For overflowing literals only the Python value is
  // returned.
  if (value && n.fit != toml::IntegerFit::Overflow) {
    PyObject* native = PyLong_FromString(n.decimal().c_str(), nullptr, 10);
    // RichCompareBool gives -1 on error, and a failed native parse is also -1, so same < 0 passes
    // the pending Python error on.
    int same = native ? PyObject_RichCompareBool(value, native, Py_EQ) : -1;
    Py_XDECREF(native);
    if (same != 1) {
      Py_DECREF(value);
      return same < 0 ? nullptr : raise_value_error("native integer conversion disagrees: " + literal);
    }
  }
  return value;
}

PyObject* datetime_to_python(const toml::DateTime& dt) {
  // Loads the datetime C API on first use; if the import fails, PyDateTimeAPI stays null and the
  // import error is left set.
  if (!PyDateTimeAPI) PyDateTime_IMPORT;
  if (!PyDateTimeAPI) return nullptr;
  // Date only gives a date, time only a time, and date with time a datetime, which is naive
  // without an offset and aware with one. Past this line dt.time is set.
  if (dt.date && !dt.time) return PyDate_FromDate(dt.date->year, dt.date->month, dt.date->day);
  // Nanoseconds are truncated, not rounded: 123456789 ns becomes 123456 µs.
  int micro = int(dt.time->nanosecond / 1000);
  if (!dt.date) return PyTime_FromTime(dt.time->hour, dt.time->minute, dt.time->second, micro);
  if (!dt.offset)
    return PyDateTime_FromDateAndTime(dt.date->year, dt.date->month, dt.date->day, dt.time->hour, dt.time->minute,
                                      dt.time->second, micro);
  // The offset in minutes becomes seconds: +05:30 is 330 minutes, or 19800 s; -08:00 gives -28800
  // s, which timedelta normalises to days=-1, seconds=57600.
  PyObject* delta = PyDelta_FromDSU(0, dt.offset->minutes * 60, 0);
  if (!delta) return nullptr;
  // A Z offset uses the shared UTC object, with a reference taken so that the single release below
  // is balanced; any other offset gets a fixed-offset timezone.
  PyObject* tz = dt.offset->z ? (Py_INCREF(PyDateTime_TimeZone_UTC), PyDateTime_TimeZone_UTC) : PyTimeZone_FromOffset(delta);
  Py_DECREF(delta);
  if (!tz) return nullptr;
  // Called through the API table because the PyDateTime_FromDateAndTime macro always passes no
  // tzinfo.
  PyObject* out = PyDateTimeAPI->DateTime_FromDateAndTime(dt.date->year, dt.date->month, dt.date->day, dt.time->hour,
                                                          dt.time->minute, dt.time->second, micro, tz,
                                                          PyDateTimeAPI->DateTimeType);
  // The datetime keeps its own reference to tz, so this one is dropped.
  Py_DECREF(tz);
  return out;
}

// A list of the items, each converted by `convert`.
template <class Items, class Convert>
PyObject* list_of(const Items& items, Convert convert) {
  // The list is sized up front and PyList_SET_ITEM takes over each item's reference. On failure,
  // freeing the list releases the slots filled so far.
  PyObject* list = PyList_New(Py_ssize_t(items.size()));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < items.size(); ++i) {
    PyObject* item = convert(items[i]);
    if (!item) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, Py_ssize_t(i), item);
  }
  return list;
}

// A dict of the entries' keys and values, the values converted by `convert`.
template <class Entries, class Convert>
PyObject* dict_of(const Entries& entries, Convert convert) {
  PyObject* dict = PyDict_New();
  if (!dict) return nullptr;
  for (const auto& e : entries) {
    PyObject* item = convert(e.value);
    // PyDict_SetItemString does not take over the value's reference, hence the release after each
    // insert. A repeated key keeps the later value.
    if (!item || PyDict_SetItemString(dict, e.key.c_str(), item) < 0) {
      Py_XDECREF(item);
      Py_DECREF(dict);
      return nullptr;
    }
    Py_DECREF(item);
  }
  return dict;
}

// Converts the parser's Value tree, whose integers and floats are still literal text, into
// tomllib-shaped Python objects.
PyObject* to_python(const toml::Value& v) {
  switch (v.kind) {
    case toml::Kind::String: return PyUnicode_FromStringAndSize(v.text.data(), Py_ssize_t(v.text.size()));
    case toml::Kind::Integer: return integer_to_python(v.text);
    case toml::Kind::Float: {
      auto d = toml::convert_float(v.text);
      // When convert_float yields no value, the result is an infinity signed by the literal's
      // first character: "-" gives -inf, anything else +inf.
      return PyFloat_FromDouble(d ? *d : (v.text[0] == '-' ? -HUGE_VAL : HUGE_VAL));
    }
    case toml::Kind::Boolean: return PyBool_FromLong(v.boolean);
    case toml::Kind::DateTime: return datetime_to_python(v.datetime);
    case toml::Kind::Array: return list_of(v.items, to_python);
    case toml::Kind::Table: return dict_of(v.entries, to_python);
  }
  return nullptr;
}

// Converts the config reader's Node tree, whose numbers are already native long long and double.
PyObject* node_to_python(const toml::Node& n) {
  switch (n.kind) {
    case toml::Kind::String: return PyUnicode_FromStringAndSize(n.string.data(), Py_ssize_t(n.string.size()));
    case toml::Kind::Integer: return PyLong_FromLongLong(n.integer);
    case toml::Kind::Float: return PyFloat_FromDouble(n.floating);
    case toml::Kind::Boolean: return PyBool_FromLong(n.boolean);
    case toml::Kind::DateTime: return datetime_to_python(n.datetime);
    case toml::Kind::Array: return list_of(n.array, node_to_python);
    case toml::Kind::Table: return dict_of(n.table, node_to_python);
  }
  return nullptr;
}

// An empty error string means the str-to-UTF-8 step failed and a Python error is set; any other
// error text is the parse message rendered at its span in the source.
std::expected<toml::Document, std::string> parse_arg(PyObject* arg, toml::Version version = toml::Version::v1_0) {
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(arg, &n);
  if (!s) return std::unexpected(std::string());
  auto doc = toml::parse(std::string(s, std::size_t(n)), version);
  if (!doc) return std::unexpected(toml::render_at(std::string_view(s, std::size_t(n)), doc.error().span, doc.error().message));
  return std::move(*doc);
}

// toml_loads(text) -> dict, or ValueError with the rendered parse error.
PyObject* toml_loads(PyObject*, PyObject* arg) {
  auto doc = parse_arg(arg);
  // PyErr_Occurred separates a bad argument, whose error is kept, from a TOML error, which is
  // raised as ValueError.
  if (!doc) return PyErr_Occurred() ? nullptr : raise_value_error(doc.error());
  return to_python(doc->root);
}

// toml11_loads(text) -> the same, reading the text as TOML 1.1.
PyObject* toml11_loads(PyObject*, PyObject* arg) {
  // Same as toml_loads, but passes Version::v1_1 to the parser.
  auto doc = parse_arg(arg, toml::Version::v1_1);
  if (!doc) return PyErr_Occurred() ? nullptr : raise_value_error(doc.error());
  return to_python(doc->root);
}

// toml_tree(text) -> the generic value tree of the document, or ValueError with the
// rendered reading error.
PyObject* toml_tree(PyObject*, PyObject* arg) {
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(arg, &n);
  if (!s) return nullptr;
  // Goes through the config layer: parse_document, then read_toml_table_from_document. Each
  // stage's error is rendered into a ValueError.
  auto doc = dorv_core::config::parse_document(std::string(s, std::size_t(n)));
  if (!doc) return raise_value_error(doc.error().render());
  auto node = dorv_core::config::read_toml_table_from_document(doc->root);
  if (!node) {
    // The reading error is given the document's source text before it is rendered.
    node.error().attach_document(std::make_shared<const std::string>(doc->source));
    return raise_value_error(node.error().render());
  }
  return node_to_python(*node);
}

// toml_render(text) -> the text of the parsed document.
PyObject* toml_render(PyObject*, PyObject* arg) {
  auto doc = parse_arg(arg);
  if (!doc) return PyErr_Occurred() ? nullptr : raise_value_error(doc.error());
  // Returns the source text the parsed document holds, so a test can compare it with its input.
  return PyUnicode_FromStringAndSize(doc->source.data(), Py_ssize_t(doc->source.size()));
}

// toml_edit(text, op, path, argument) with op "replace", "rename" or "remove".
PyObject* toml_edit(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  // With METH_FASTCALL the arguments arrive as an array and a count, so the count is checked here.
  if (nargs != 4) return raise_value_error("toml_edit takes 4 arguments");
  auto doc = parse_arg(args[0]);
  if (!doc) return PyErr_Occurred() ? nullptr : raise_value_error(doc.error());
  const char* op = PyUnicode_AsUTF8(args[1]);
  if (!op) return nullptr;
  toml::Path path;
  // PySequence_Fast gives a list or tuple whose items are borrowed; it must be released on each
  // exit after this point.
  PyObject* seq = PySequence_Fast(args[2], "path must be a sequence");
  if (!seq) return nullptr;
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq); ++i) {
    PyObject* step = PySequence_Fast_GET_ITEM(seq, i);
    // Int steps are array indices and str steps are table keys, so ["servers", 0, "port"] walks a
    // table, then an array element, then a key.
    if (PyLong_Check(step)) {
      path.emplace_back(std::size_t(PyLong_AsSize_t(step)));
    } else {
      const char* key = PyUnicode_AsUTF8(step);
      if (!key) {
        Py_DECREF(seq);
        return nullptr;
      }
      path.emplace_back(std::string(key));
    }
  }
  Py_DECREF(seq);
  std::string argument;
  // None stands for no argument, which leaves it empty; the remove edit does not use it.
  if (args[3] != Py_None) {
    const char* a = PyUnicode_AsUTF8(args[3]);
    if (!a) return nullptr;
    argument = a;
  }
  std::string_view which(op);
  // Any other op name becomes an EditError and is raised as ValueError("unknown edit").
  std::expected<std::string, toml::EditError> out =
      which == "replace" ? toml::replace_value(*doc, path, argument)
      : which == "rename" ? toml::rename_key(*doc, path, argument)
      : which == "remove" ? toml::remove_key(*doc, path)
                          : std::unexpected(toml::EditError{"unknown edit"});
  if (!out) return raise_value_error(out.error().message);
  return PyUnicode_FromStringAndSize(out->data(), Py_ssize_t(out->size()));
}

DORV_TESTHOOK("toml_loads", METH_O, toml_loads);
DORV_TESTHOOK("toml11_loads", METH_O, toml11_loads);
DORV_TESTHOOK("toml_render", METH_O, toml_render);
DORV_TESTHOOK("toml_tree", METH_O, toml_tree);
DORV_TESTHOOK("toml_edit", METH_FASTCALL, toml_edit);

}  // namespace
