// The journal's fault runs for pytest, which checks every head they leave behind with the
// independent fixture writer's tools: journal_fault_runs(dir) runs create, append and restore with
// each of their file-system calls failing in turn (EIO); journal_power_states(dir, appends) copies
// the durable state before every call of a run.
#include <cerrno>

#include "agent-harness/src/store/journal_fault_runs.hpp"
#include "testhooks/hooks.hpp"

namespace {

namespace fr = agent_harness::store::fault_runs;

PyObject* text(std::string_view s) { return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())); }

PyObject* text_or_none(const std::optional<std::string>& s) {
  if (!s) Py_RETURN_NONE;
  return text(*s);
}

// Appends `item` (a new reference, or null after a failure) to `list`; false on failure.
bool append(PyObject* list, PyObject* item) {
  if (item == nullptr) return false;
  const bool ok = PyList_Append(list, item) == 0;
  Py_DECREF(item);
  return ok;
}

PyObject* journal_fault_runs(PyObject*, PyObject* args) {
  const char* dir = nullptr;
  if (!PyArg_ParseTuple(args, "s", &dir)) return nullptr;
  std::vector<fr::FaultOutcome> outcomes;
  Py_BEGIN_ALLOW_THREADS
  outcomes = fr::all_fault_runs(dir, EIO);
  Py_END_ALLOW_THREADS
  PyObject* list = PyList_New(0);
  for (const auto& o : outcomes) {
    PyObject* item = Py_BuildValue("{s:N,s:N,s:K,s:N,s:N,s:N,s:N,s:N,s:O}", "operation", text(fr::operation_name(o.op)),
                                   "call", text(os::call_name(o.kind)), "position",
                                   static_cast<unsigned long long>(o.position), "store", text(o.store), "error",
                                   text_or_none(o.error), "run", text_or_none(o.run), "head", text_or_none(o.head),
                                   "previous_head", text(o.previous_head), "aborted", o.aborted ? Py_True : Py_False);
    if (!append(list, item)) {
      Py_DECREF(list);
      return nullptr;
    }
  }
  return list;
}

PyObject* journal_power_states(PyObject*, PyObject* args) {
  const char* dir = nullptr;
  unsigned long long appends = 0;
  if (!PyArg_ParseTuple(args, "sK", &dir, &appends)) return nullptr;
  fr::PowerRun run;
  Py_BEGIN_ALLOW_THREADS
  run = fr::power_cut_at_every_call(dir, appends);
  Py_END_ALLOW_THREADS
  if (run.failure) return PyErr_Format(PyExc_RuntimeError, "%s", run.failure->c_str());
  PyObject* heads = PyList_New(0);
  PyObject* states = PyList_New(0);
  PyObject* cuts = PyList_New(0);
  bool ok = heads && states && cuts;
  for (const auto& h : run.heads) ok = ok && append(heads, text(h));
  for (const auto& s : run.states) ok = ok && append(states, text(s));
  for (const auto& c : run.cuts)
    ok = ok && append(cuts, Py_BuildValue("(Knn)", static_cast<unsigned long long>(c.call),
                                          static_cast<Py_ssize_t>(c.state), static_cast<Py_ssize_t>(c.heads_returned)));
  if (!ok) {
    Py_XDECREF(heads);
    Py_XDECREF(states);
    Py_XDECREF(cuts);
    return nullptr;
  }
  return Py_BuildValue("(NNN)", heads, states, cuts);
}

DORV_TESTHOOK("journal_fault_runs", METH_VARARGS, &journal_fault_runs);
DORV_TESTHOOK("journal_power_states", METH_VARARGS, &journal_power_states);

}  // namespace
