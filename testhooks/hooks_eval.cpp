// Test hooks for the evaluation harness's sandboxed command runner, which Python reaches only
// through the output_matches evaluator.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include "dorv-eval/src/cases/case_loading.hpp"
#include "dorv-eval/src/evaluators/cargo.hpp"
#include "dorv-eval/src/evaluators/copy_baseline.hpp"
#include "dorv-eval/src/evaluators/diff_applies.hpp"
#include "dorv-eval/src/evaluators/diff_nonempty.hpp"
#include "dorv-eval/src/evaluators/normalize.hpp"
#include "dorv-eval/src/evaluators/pattern_match.hpp"
#include "dorv-eval/src/evaluators/registry.hpp"
#include "dorv-eval/src/evaluators/output_matches.hpp"
#include "dorv-eval/src/evaluators/run_with_timeout.hpp"
#include "platform/pyffi/child_wait.hpp"
#include "testhooks/hooks.hpp"

namespace {

// Decodes strictly: output that is not valid UTF-8 makes this return null with UnicodeDecodeError
// set, and a Py_BuildValue that receives that null through "N" returns null too.
PyObject* text(const std::string& s) {
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "strict");
}

// eval_run(argv: list[str], cwd: str, timeout_ms: int | None)
//   -> (stdout, stderr, exit_code | None, timed_out); the wait releases the interpreter lock and
//   a KeyboardInterrupt ends the run and is raised.
PyObject* eval_run(PyObject*, PyObject* args) {
  PyObject* argv = nullptr;
  const char* cwd = nullptr;
  PyObject* timeout = nullptr;
  // "O!" with PyList_Type rejects anything but a list with TypeError, which is what lets the loop
  // use the unchecked PyList_GET_SIZE and PyList_GET_ITEM.
  if (!PyArg_ParseTuple(args, "O!sO", &PyList_Type, &argv, &cwd, &timeout)) return nullptr;
  dorv_eval::evaluators::RunSpec spec;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(argv); ++i) {
    // The first non-str item stops the hook with the exception set by PyUnicode_AsUTF8.
    const char* a = PyUnicode_AsUTF8(PyList_GET_ITEM(argv, i));
    if (a == nullptr) return nullptr;
    spec.argv.emplace_back(a);
  }
  spec.cwd = cwd;
  // None leaves timeout_ms unset; PyLong_AsUnsignedLongLong's error return is also a valid number,
  // so only PyErr_Occurred tells a negative or non-int value apart.
  if (timeout != Py_None) {
    unsigned long long ms = PyLong_AsUnsignedLongLong(timeout);
    if (PyErr_Occurred()) return nullptr;
    spec.timeout_ms = ms;
  }
  // The run waits through pyffi::python_waiter(), which is where the lock release and interrupt
  // handling take place.
  auto out = dorv_eval::evaluators::run_with_timeout(spec, pyffi::python_waiter());
  // The interrupt's exception is already set, so returning null raises it.
  if (out.interrupted) return nullptr;
  // None when the outcome carries no exit code.
  PyObject* code = out.exit_code ? PyLong_FromLong(*out.exit_code) : Py_NewRef(Py_None);
  return Py_BuildValue("(NNNO)", text(out.stdout_text), text(out.stderr_text), code,
                       out.timed_out ? Py_True : Py_False);
}

DORV_TESTHOOK("eval_run", METH_VARARGS, eval_run);

// Copies each str item into out, stopping at the first non-str with the exception set; items
// appended before that stay in out.
bool str_list(PyObject* list, std::vector<std::string>& out) {
  if (!PyList_Check(list)) {
    PyErr_SetString(PyExc_TypeError, "expected a list");
    return false;
  }
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    Py_ssize_t size = 0;
    // Taking the size keeps strings with embedded NUL characters at full length.
    const char* a = PyUnicode_AsUTF8AndSize(PyList_GET_ITEM(list, i), &size);
    if (a == nullptr) return false;
    out.emplace_back(a, static_cast<std::size_t>(size));
  }
  return true;
}

// The OutputMatch of a dict with the keys run, timeout_ms, normalize, epsilon, extract_pattern
// (each optional).
bool output_match(PyObject* dict, dorv_eval::OutputMatch& m) {
  // PyDict_GetItemString gives a borrowed reference, so nothing is released, and null for a
  // missing key, so an absent key leaves m's field at its default.
  PyObject* v;
  // run and normalize do not accept None: a present value must be a list of str.
  if ((v = PyDict_GetItemString(dict, "run")) && !str_list(v, m.run)) return false;
  if ((v = PyDict_GetItemString(dict, "normalize")) && !str_list(v, m.normalize)) return false;
  // timeout_ms and epsilon take None as unset; their conversions report errors only through
  // PyErr_Occurred.
  if ((v = PyDict_GetItemString(dict, "timeout_ms")) && v != Py_None) {
    m.timeout_ms = PyLong_AsUnsignedLongLong(v);
    if (PyErr_Occurred()) return false;
  }
  if ((v = PyDict_GetItemString(dict, "epsilon")) && v != Py_None) {
    m.epsilon = PyFloat_AsDouble(v);
    if (PyErr_Occurred()) return false;
  }
  if ((v = PyDict_GetItemString(dict, "extract_pattern")) && v != Py_None) {
    Py_ssize_t size = 0;
    const char* p = PyUnicode_AsUTF8AndSize(v, &size);
    if (p == nullptr) return false;
    m.extract_pattern = std::string(p, static_cast<std::size_t>(size));
  }
  return true;
}

// eval_compare(captured, expected, output_match: dict) -> (equal, [warnings])
PyObject* eval_compare(PyObject*, PyObject* args) {
  const char *captured, *expected;
  Py_ssize_t captured_size, expected_size;
  PyObject* dict;
  // "s#" gives a pointer and a Py_ssize_t length (PY_SSIZE_T_CLEAN), so the compared texts may
  // hold NUL characters; "O!" requires a real dict.
  if (!PyArg_ParseTuple(args, "s#s#O!", &captured, &captured_size, &expected, &expected_size, &PyDict_Type, &dict))
    return nullptr;
  dorv_eval::OutputMatch m;
  if (!output_match(dict, m)) return nullptr;
  auto r = dorv_eval::evaluators::compare_normalized(std::string_view(captured, captured_size),
                                                     std::string_view(expected, expected_size), m);
  PyObject* warnings = PyList_New(0);
  for (const auto& w : r.warnings) {
    PyObject* t = text(w);
    PyList_Append(warnings, t);
    Py_DECREF(t);
  }
  // equal goes in with "O" on the singleton, warnings with "N".
  return Py_BuildValue("(ON)", r.equal ? Py_True : Py_False, warnings);
}

DORV_TESTHOOK("eval_compare", METH_VARARGS, eval_compare);

// eval_output_matches(expected_output | None, output_match: dict | None, workspace)
//   -> (passed, skipped, score, details)
PyObject* eval_output_matches(PyObject*, PyObject* args) {
  PyObject *expected, *dict;
  const char* workspace;
  // expected and dict are plain objects so that None can be told apart from a value.
  if (!PyArg_ParseTuple(args, "OOs", &expected, &dict, &workspace)) return nullptr;
  dorv_eval::EvalContext ctx;
  if (expected != Py_None) {
    const char* e = PyUnicode_AsUTF8(expected);
    if (e == nullptr) return nullptr;
    // expected_output is set only when a str is given; None leaves it unset.
    ctx.test_case.expected_output = e;
  }
  if (dict != Py_None) {
    // emplace makes a default OutputMatch that output_match fills key by key, so {} gives an
    // all-default match, while None leaves output_match empty.
    ctx.test_case.output_match.emplace();
    if (!output_match(dict, *ctx.test_case.output_match)) return nullptr;
  }
  ctx.workspace = workspace;
  auto r = dorv_eval::evaluators::OutputMatchesEvaluator().evaluate(ctx, pyffi::python_waiter());
  // Any Python exception left set by the evaluation is raised in place of the result.
  if (PyErr_Occurred()) return nullptr;
  return Py_BuildValue("(OOdN)", r.passed ? Py_True : Py_False, r.skipped ? Py_True : Py_False, r.score,
                       text(r.details));
}

DORV_TESTHOOK("eval_output_matches", METH_VARARGS, eval_output_matches);

}  // namespace

namespace {

// The shared result shape of the evaluator hooks: evaluator name, passed, skipped, score as a
// float ("d") and details.
PyObject* result_tuple(const dorv_eval::EvalResult& r) {
  return Py_BuildValue("(NOOdN)", text(r.evaluator), r.passed ? Py_True : Py_False, r.skipped ? Py_True : Py_False,
                       r.score, text(r.details));
}

// eval_reply_evaluator(name, expected_patterns: list[str], diff: str, empty_diff: bool)
//   -> (evaluator, passed, skipped, score, details) for "pattern_match" or "diff_nonempty"
PyObject* eval_reply_evaluator(PyObject*, PyObject* args) {
  const char* name;
  PyObject* patterns;
  const char* diff;
  Py_ssize_t diff_size;
  int empty_diff;
  // The diff is read with its length, and empty_diff comes from "p", so any truthy value counts.
  if (!PyArg_ParseTuple(args, "sO!s#p", &name, &PyList_Type, &patterns, &diff, &diff_size, &empty_diff)) return nullptr;
  dorv_eval::EvalContext ctx;
  if (!str_list(patterns, ctx.test_case.expected_patterns)) return nullptr;
  ctx.reply.diff.assign(diff, static_cast<std::size_t>(diff_size));
  ctx.reply.empty_diff = empty_diff != 0;
  // Any name but "pattern_match" runs DiffNonemptyEvaluator, so an unknown name does not raise.
  if (std::string_view(name) == "pattern_match")
    return result_tuple(dorv_eval::evaluators::PatternMatchEvaluator().evaluate(ctx));
  return result_tuple(dorv_eval::evaluators::DiffNonemptyEvaluator().evaluate(ctx));
}

DORV_TESTHOOK("eval_reply_evaluator", METH_VARARGS, eval_reply_evaluator);

}  // namespace

namespace {

// eval_diff_applies(diff: str, raw_emission: str | None, baseline: str)
//   -> (evaluator, passed, skipped, score, details)
PyObject* eval_diff_applies(PyObject*, PyObject* args) {
  const char* diff;
  Py_ssize_t diff_size;
  PyObject* raw;
  const char* baseline;
  // raw is a plain object so that None can mean there is no raw emission.
  if (!PyArg_ParseTuple(args, "s#Os", &diff, &diff_size, &raw, &baseline)) return nullptr;
  dorv_eval::EvalContext ctx;
  ctx.reply.diff.assign(diff, static_cast<std::size_t>(diff_size));
  if (raw != Py_None) {
    Py_ssize_t size = 0;
    const char* r = PyUnicode_AsUTF8AndSize(raw, &size);
    if (r == nullptr) return nullptr;
    // raw_emission stays unset when None is given.
    ctx.reply.raw_emission = std::string(r, static_cast<std::size_t>(size));
  }
  ctx.baseline = baseline;
  auto r = dorv_eval::evaluators::DiffAppliesEvaluator().evaluate(ctx, pyffi::python_waiter());
  if (PyErr_Occurred()) return nullptr;
  return result_tuple(r);
}

DORV_TESTHOOK("eval_diff_applies", METH_VARARGS, eval_diff_applies);

}  // namespace

namespace {

// eval_copy_dir(from, to) -> None, or the copy's failure text
PyObject* eval_copy_dir(PyObject*, PyObject* args) {
  const char *from, *to;
  if (!PyArg_ParseTuple(args, "ss", &from, &to)) return nullptr;
  // A failed copy returns its error text as a str instead of raising, so callers tell the outcomes
  // apart by None versus a string.
  auto r = dorv_eval::evaluators::copy_dir_contents(from, to);
  if (r) Py_RETURN_NONE;
  return text(r.error());
}

DORV_TESTHOOK("eval_copy_dir", METH_VARARGS, eval_copy_dir);

}  // namespace

namespace {

// eval_cargo(name: "rust_compiles" | "tests_pass", language, workspace)
//   -> (evaluator, passed, skipped, score, details)
PyObject* eval_cargo(PyObject*, PyObject* args) {
  const char *name, *language, *workspace;
  if (!PyArg_ParseTuple(args, "sss", &name, &language, &workspace)) return nullptr;
  dorv_eval::EvalContext ctx;
  ctx.test_case.language = language;
  ctx.workspace = workspace;
  // Any name but "tests_pass" runs RustCompilesEvaluator.
  auto r = std::string_view(name) == "tests_pass"
               ? dorv_eval::evaluators::TestsPassEvaluator().evaluate(ctx, pyffi::python_waiter())
               : dorv_eval::evaluators::RustCompilesEvaluator().evaluate(ctx, pyffi::python_waiter());
  if (PyErr_Occurred()) return nullptr;
  return result_tuple(r);
}

DORV_TESTHOOK("eval_cargo", METH_VARARGS, eval_cargo);

}  // namespace

namespace {

// A new list of str in the order given; each appended item's own reference is dropped after
// PyList_Append takes one.
PyObject* text_list(const std::vector<std::string>& items) {
  PyObject* list = PyList_New(0);
  for (const auto& s : items) {
    PyObject* t = text(s);
    PyList_Append(list, t);
    Py_DECREF(t);
  }
  return list;
}

// None for an empty optional, so the dict's optional fields read as None in Python.
PyObject* optional_text(const std::optional<std::string>& s) { return s ? text(*s) : Py_NewRef(Py_None); }

// eval_load_case(dir) -> every field of the loaded case as a dict (output_match a dict or None),
// or the failure text
PyObject* eval_load_case(PyObject*, PyObject* args) {
  const char* dir;
  if (!PyArg_ParseTuple(args, "s", &dir)) return nullptr;
  auto c = dorv_eval::cases::load_dir(dir);
  // A load failure comes back as a plain str, so callers tell it from a case by the result being a
  // str rather than a dict.
  if (!c) return text(c.error());
  // om starts as its own reference to None; when output_match is present that reference is dropped
  // before om is replaced, so exactly one reference goes into the dict with "N".
  PyObject* om = Py_NewRef(Py_None);
  if (c->output_match) {
    const auto& m = *c->output_match;
    Py_DECREF(om);
    om = Py_BuildValue("{s:N,s:N,s:N,s:N,s:N}", "run", text_list(m.run), "timeout_ms",
                       m.timeout_ms ? PyLong_FromUnsignedLongLong(*m.timeout_ms) : Py_NewRef(Py_None), "normalize",
                       text_list(m.normalize), "epsilon", m.epsilon ? PyFloat_FromDouble(*m.epsilon) : Py_NewRef(Py_None),
                       "extract_pattern", optional_text(m.extract_pattern));
  }
  // mock_response becomes a nested {"content": ...} dict, the "s:{s:N}" part of the format; every
  // value goes in with "N", so the dict takes all their references.
  return Py_BuildValue("{s:N,s:N,s:N,s:N,s:N,s:N,s:N,s:N,s:{s:N},s:N,s:N}", "name", text(c->name), "description",
                       text(c->description), "language", text(c->language), "prompt", text(c->prompt), "evaluators",
                       text_list(c->evaluators), "expected_patterns", text_list(c->expected_patterns),
                       "expected_output", optional_text(c->expected_output), "output_match", om, "mock_response",
                       "content", text(c->mock_response.content), "difficulty", text(c->difficulty), "case_dir",
                       text(c->case_dir));
}

DORV_TESTHOOK("eval_load_case", METH_VARARGS, eval_load_case);

}  // namespace

namespace {

// eval_python_imports(language, case_dir, workspace) -> (evaluator, passed, skipped, score, details)
PyObject* eval_python_imports(PyObject*, PyObject* args) {
  const char *language, *case_dir, *workspace;
  if (!PyArg_ParseTuple(args, "sss", &language, &case_dir, &workspace)) return nullptr;
  dorv_eval::EvalContext ctx;
  ctx.test_case.language = language;
  ctx.test_case.case_dir = case_dir;
  ctx.workspace = workspace;
  // The evaluator is reached through the registry lookup by name rather than built directly.
  auto e = dorv_eval::evaluators::evaluator_by_name("python_imports");
  // This evaluate takes no waiter, unlike the command-running evaluators above.
  return result_tuple(e->evaluate(ctx));
}

DORV_TESTHOOK("eval_python_imports", METH_VARARGS, eval_python_imports);

}  // namespace
