// Test hooks for the evaluation harness's sandboxed command runner, which Python reaches only
// through the output_matches evaluator.
#include <Python.h>

#include <string>

#include "dorv-eval/src/evaluators/run_with_timeout.hpp"
#include "platform/pyffi/child_wait.hpp"
#include "testhooks/hooks.hpp"

namespace {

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
  if (!PyArg_ParseTuple(args, "O!sO", &PyList_Type, &argv, &cwd, &timeout)) return nullptr;
  dorv_eval::evaluators::RunSpec spec;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(argv); ++i) {
    const char* a = PyUnicode_AsUTF8(PyList_GET_ITEM(argv, i));
    if (a == nullptr) return nullptr;
    spec.argv.emplace_back(a);
  }
  spec.cwd = cwd;
  if (timeout != Py_None) {
    unsigned long long ms = PyLong_AsUnsignedLongLong(timeout);
    if (PyErr_Occurred()) return nullptr;
    spec.timeout_ms = ms;
  }
  auto out = dorv_eval::evaluators::run_with_timeout(spec, pyffi::python_waiter());
  if (out.interrupted) return nullptr;
  PyObject* code = out.exit_code ? PyLong_FromLong(*out.exit_code) : Py_NewRef(Py_None);
  return Py_BuildValue("(NNNO)", text(out.stdout_text), text(out.stderr_text), code,
                       out.timed_out ? Py_True : Py_False);
}

DORV_TESTHOOK("eval_run", METH_VARARGS, eval_run);

}  // namespace
