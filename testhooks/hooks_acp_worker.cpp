// Test hooks for the ACP worker's diff capture, whose warning events Python cannot see.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <vector>

#include "dorv-acp-worker/src/diagnostics.hpp"
#include "dorv-acp-worker/src/diff/capture_diff.hpp"
#include "platform/pyffi/child_wait.hpp"
#include "testhooks/hooks.hpp"

namespace {

struct Recorded {
  std::string target, message, field, value;
};
std::vector<Recorded> g_recorded;

void record(const dorv_acp_worker::WarningEvent& e) {
  g_recorded.push_back({std::string(e.target), std::string(e.message), std::string(e.field), e.value});
}

PyObject* text(const std::string& s) {
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
}

// acp_capture_diff_events(workspace: str) -> (diff, [(target, message, field, value)]): the diff
// capture of the acp_worker module, with the warning events it emitted.
PyObject* acp_capture_diff_events(PyObject*, PyObject* args) {
  const char* workspace;
  if (!PyArg_ParseTuple(args, "s", &workspace)) return nullptr;
  g_recorded.clear();
  auto previous = dorv_acp_worker::set_warning_sink(&record);
  auto captured = dorv_acp_worker::capture_diff(workspace, pyffi::python_waiter());
  dorv_acp_worker::set_warning_sink(previous);
  if (captured.interrupted) return nullptr;
  PyObject* events = PyList_New(0);
  if (events == nullptr) return nullptr;
  for (const Recorded& r : g_recorded) {
    PyObject* item = Py_BuildValue("(NNNN)", text(r.target), text(r.message), text(r.field), text(r.value));
    if (item == nullptr || PyList_Append(events, item) != 0) {
      Py_XDECREF(item);
      Py_DECREF(events);
      return nullptr;
    }
    Py_DECREF(item);
  }
  return Py_BuildValue("(NN)", text(captured.diff), events);
}

DORV_TESTHOOK("acp_capture_diff_events", METH_VARARGS, acp_capture_diff_events);

}  // namespace
