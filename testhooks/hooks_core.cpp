// Test hooks for the core services that Python reaches only through later submodules: response
// decoding and the event-stream parser, reasoning separation, import extraction and text tables.
#include <Python.h>

#include <optional>
#include <string>
#include <vector>

#include "dorv-core/src/agentic/openai_sse_response/decode_response.hpp"
#include "dorv-core/src/markup/table/table.hpp"
#include "dorv-core/src/reasoning/split_reasoning.hpp"
#include "dorv-core/src/symbols/imports.hpp"
#include "platform/regex/regex.hpp"
#include "testhooks/hooks.hpp"

namespace {

// Decodes with "surrogateescape", so bytes that are not valid UTF-8 become lone surrogates instead
// of raising, and Python can get the same bytes back by encoding with that handler.
PyObject* text(std::string_view s) {
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
}

// Borrows the str's own UTF-8 buffer, so the view is valid only while the object lives; a non-str
// or unencodable string gives nullopt with a Python exception already set, and callers pass that
// on by returning null.
std::optional<std::string_view> utf8(PyObject* o) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(o, &size);
  if (!data) return std::nullopt;
  return std::string_view(data, static_cast<std::size_t>(size));
}

// core_decode_response(body: bytes) -> (ok: bool, json_or_error: str, (present, prompt, completion))
PyObject* core_decode_response(PyObject*, PyObject* arg) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  // Anything but bytes fails here with TypeError set; data points into the bytes object itself.
  if (PyBytes_AsStringAndSize(arg, &data, &size) < 0) return nullptr;
  // decode_response fills usage as an out-parameter, and the hook reports it whether or not
  // decoding succeeded.
  dorv_core::agentic::openai_sse::UsageCounts usage;
  auto r = dorv_core::agentic::openai_sse_response::decode_response(
      std::string_view(data, static_cast<std::size_t>(size)), usage);
  // Both outcomes end up in one string: the JSON text on success, the error chain's text on
  // failure, and the first tuple item tells which.
  std::string out = r ? json::write(*r) : r.error().text();
  // "O" takes a new reference to the borrowed Py_True or Py_False, while "N" hands over the new
  // string from text(); the three usage fields go through "I".
  return Py_BuildValue("(ON(III))", r ? Py_True : Py_False, text(out), usage.present,
                       usage.prompt_tokens, usage.completion_tokens);
}

// The size is passed, so embedded zero bytes are kept.
PyObject* bytes(std::string_view s) {
  return PyBytes_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

// Py_NewRef gives None its own reference, so callers can hand either result over with "N".
PyObject* optional_bytes(const std::optional<std::string>& s) {
  return s ? bytes(*s) : Py_NewRef(Py_None);
}

PyObject* optional_error(const std::optional<dorv_core::error::ChainedError>& e) {
  return e ? bytes(e->text()) : Py_NewRef(Py_None);
}

// core_sse_feed(chunks: [bytes]) -> the parser's whole state after feeding the chunks in order:
// (line_buffer, content, reasoning, (present, prompt, completion), done, event_name, response_id,
//  response_model, finish_reason, usage JSON or None, [(index, name, arguments, id)], frames,
//  stream error, provider error, choice_seen), texts as bytes.
PyObject* core_sse_feed(PyObject*, PyObject* arg) {
  // PySequence_Fast takes any sequence, and its returned reference must be dropped on every path,
  // hence the Py_DECREF both on a bad chunk and after the loop.
  PyObject* chunks = PySequence_Fast(arg, "chunks must be a sequence");
  if (!chunks) return nullptr;
  dorv_core::agentic::openai_sse::SseParser p;
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(chunks); ++i) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(PySequence_Fast_GET_ITEM(chunks, i), &data, &size) < 0) {
      Py_DECREF(chunks);
      return nullptr;
    }
    // Chunks are fed one by one in order, so a frame can be split across chunks; whatever
    // incomplete line remains shows up as line_buffer.
    p.feed(std::string_view(data, static_cast<std::size_t>(size)));
  }
  Py_DECREF(chunks);
  PyObject* calls = PyList_New(0);
  for (const auto& [index, call] : p.tool_calls) {
    // "K" needs an unsigned long long, hence the cast; the three "N" items are new objects whose
    // references the tuple takes.
    PyObject* item = Py_BuildValue("(KNNN)", static_cast<unsigned long long>(index), bytes(call.name),
                                   bytes(call.arguments), optional_bytes(call.id));
    // PyList_Append adds its own reference, so the tuple's is dropped right after.
    PyList_Append(calls, item);
    Py_DECREF(item);
  }
  // usage is written out again with json::write, so the test sees the parser's stored value rather
  // than the bytes that arrived.
  PyObject* usage = p.usage ? bytes(json::write(*p.usage)) : Py_NewRef(Py_None);
  // The format follows the documented field order; usage and calls go in with "N" so the result
  // owns them, done and choice_seen with "O" on the singletons, frames through "K".
  return Py_BuildValue("(NNN(III)ONNNNNNKNNO)", bytes(p.line_buffer), bytes(p.content), bytes(p.reasoning),
                       p.usage_counts.present, p.usage_counts.prompt_tokens, p.usage_counts.completion_tokens,
                       p.done ? Py_True : Py_False, optional_bytes(p.event_name), optional_bytes(p.response_id),
                       optional_bytes(p.response_model), optional_bytes(p.finish_reason), usage, calls,
                       static_cast<unsigned long long>(p.frames), optional_error(p.first_stream_error),
                       optional_error(p.first_provider_error), p.choice_seen ? Py_True : Py_False);
}

// core_split_reasoning(reply: str) -> (text, reasoning or None)
PyObject* core_split_reasoning(PyObject*, PyObject* arg) {
  auto reply = utf8(arg);
  if (!reply) return nullptr;
  auto r = dorv_core::reasoning::split_reasoning(*reply);
  // reasoning is None when split_reasoning found none.
  PyObject* reasoning = r.reasoning ? text(*r.reasoning) : Py_NewRef(Py_None);
  return Py_BuildValue("(NN)", text(r.text), reasoning);
}

// core_extract_imports(source: str, rust: bool) -> [(module, name or None, line)]
PyObject* core_extract_imports(PyObject*, PyObject* args) {
  PyObject* source = nullptr;
  int rust = 0;
  // "U" requires a str and "p" takes any object's truth value, so any true value selects Rust and
  // any false one Python.
  if (!PyArg_ParseTuple(args, "Up", &source, &rust)) return nullptr;
  auto s = utf8(source);
  if (!s) return nullptr;
  using dorv_core::symbols::ImportLanguage;
  auto refs = dorv_core::symbols::extract_imports(*s, rust ? ImportLanguage::Rust : ImportLanguage::Python);
  PyObject* list = PyList_New(0);
  for (const auto& r : refs) {
    PyObject* name = r.name ? text(*r.name) : Py_NewRef(Py_None);
    // "n" carries the line as Py_ssize_t.
    PyObject* item = Py_BuildValue("(NNn)", text(r.module), name, static_cast<Py_ssize_t>(r.line));
    PyList_Append(list, item);
    Py_DECREF(item);
  }
  return list;
}

// core_render_table(columns: [(header, max_width or None, align 0/1/2)], rows: [[str]]) -> str
PyObject* core_render_table(PyObject*, PyObject* args) {
  PyObject* columns = nullptr;
  PyObject* rows = nullptr;
  if (!PyArg_ParseTuple(args, "OO", &columns, &rows)) return nullptr;
  using namespace dorv_core::markup::table;
  std::vector<Column> cols;
  for (Py_ssize_t i = 0; i < PyList_Size(columns); ++i) {
    PyObject* header = nullptr;
    PyObject* max = nullptr;
    int align = 0;
    // Each column must be a tuple of a str, any object and an int; anything else raises from
    // PyArg_ParseTuple.
    if (!PyArg_ParseTuple(PyList_GetItem(columns, i), "UOi", &header, &max, &align)) return nullptr;
    Column c;
    c.header = std::string(*utf8(header));
    // None leaves max_width unset; any other value goes through PyLong_AsSize_t.
    if (max != Py_None) c.max_width = PyLong_AsSize_t(max);
    // The int is cast without a range check, so 0, 1 and 2 become the Alignment enumerators with
    // those values.
    c.align = static_cast<Alignment>(align);
    cols.push_back(std::move(c));
  }
  std::vector<Row> table;
  for (Py_ssize_t i = 0; i < PyList_Size(rows); ++i) {
    Row row;
    PyObject* cells = PyList_GetItem(rows, i);
    for (Py_ssize_t k = 0; k < PyList_Size(cells); ++k) {
      auto cell = utf8(PyList_GetItem(cells, k));
      if (!cell) return nullptr;
      // Cells keep their order, and each row is built from its own list, so rows may differ in
      // length.
      row.emplace_back(*cell);
    }
    table.push_back(std::move(row));
  }
  return text(render_table(cols, table));
}

// regex_first(pattern: str, text: str) -> None or ((begin, end), [(begin, end) or None, ...]):
// the first match in byte offsets; ValueError with the compile error.
PyObject* regex_first(PyObject*, PyObject* args) {
  PyObject* pattern = nullptr;
  PyObject* subject = nullptr;
  if (!PyArg_ParseTuple(args, "UU", &pattern, &subject)) return nullptr;
  // A compile failure carries a message, which becomes the ValueError text.
  auto r = regex::Regex::compile(*utf8(pattern));
  if (!r) {
    PyErr_SetString(PyExc_ValueError, r.error().c_str());
    return nullptr;
  }
  // Only the first match is searched for; offsets are byte positions in the UTF-8 text, not
  // character indices, so tests with non-ASCII text must convert.
  auto m = r->find(*utf8(subject));
  if (!m) Py_RETURN_NONE;
  PyObject* groups = PyList_New(0);
  // Groups keep their order; a group that took no part in the match gives None.
  for (const auto& g : m->groups) {
    PyObject* item = g ? Py_BuildValue("(nn)", static_cast<Py_ssize_t>(g->begin), static_cast<Py_ssize_t>(g->end))
                       : Py_NewRef(Py_None);
    PyList_Append(groups, item);
    Py_DECREF(item);
  }
  // The whole match's begin and end make the first pair; groups is handed over with "N".
  return Py_BuildValue("((nn)N)", static_cast<Py_ssize_t>(m->whole.begin), static_cast<Py_ssize_t>(m->whole.end),
                       groups);
}

// Each registration gives the Python name, the calling convention and the function: METH_O hooks
// get their one argument directly, METH_VARARGS hooks a tuple for PyArg_ParseTuple.
DORV_TESTHOOK("regex_first", METH_VARARGS, regex_first);
DORV_TESTHOOK("core_decode_response", METH_O, core_decode_response);
DORV_TESTHOOK("core_sse_feed", METH_O, core_sse_feed);
DORV_TESTHOOK("core_split_reasoning", METH_O, core_split_reasoning);
DORV_TESTHOOK("core_extract_imports", METH_VARARGS, core_extract_imports);
DORV_TESTHOOK("core_render_table", METH_VARARGS, core_render_table);

}  // namespace
