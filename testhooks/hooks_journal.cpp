// Journal churn for crash tests: creates runs in a store directory and appends operator
// observations to them, forever or for a given number of appends; optionally acknowledges each
// append on standard output. A test kills the process at
// random moments and then checks every head file left behind.
#include <unistd.h>

#include <string>

#include "agent-harness/src/session/session.hpp"
#include "testhooks/hooks.hpp"

namespace {

namespace ev = agent_frame::event;
using agent_harness::session::Session;

PyObject* journal_churn(PyObject*, PyObject* args) {
  const char* dir = nullptr;
  unsigned long long appends = 0, per_run = 0;
  int acknowledge = 0;
  if (!PyArg_ParseTuple(args, "sKK|p", &dir, &appends, &per_run, &acknowledge)) return nullptr;
  auto config = agent_harness::session::default_config();
  unsigned long long done = 0;
  while (done < appends) {
    auto store = agent_harness::store::FrameStore::open(dir, config.max_record_bytes);
    if (!store) return PyErr_Format(PyExc_ValueError, "%s", store.error().display().c_str()), nullptr;
    auto s = Session::create(std::move(*store), config);
    if (!s) return PyErr_Format(PyExc_ValueError, "%s", s.error().display().c_str()), nullptr;
    for (unsigned long long i = 0; i < per_run && done < appends; ++i, ++done) {
      std::string text = "prompt " + std::to_string(done);
      auto e = s->admit_event(ev::Origin::Operator, ev::Observation{}, content_codec::as_bytes(text), {}, {}, 0);
      if (!e) return PyErr_Format(PyExc_ValueError, "%s", e.error().display().c_str()), nullptr;
      if (auto r = s->append(agent_harness::codec::journal::Observation{*e}); !r)
        return PyErr_Format(PyExc_ValueError, "%s", r.error().display().c_str()), nullptr;
      if (acknowledge) {
        // One line per acknowledged append, written straight to the descriptor: "<run> <head>".
        std::string line = s->run.to_string() + " " + s->head.to_string() + "\n";
        if (::write(1, line.data(), line.size()) < 0) return PyErr_SetFromErrno(PyExc_OSError), nullptr;
      }
    }
  }
  Py_RETURN_NONE;
}

DORV_TESTHOOK("journal_churn", METH_VARARGS, &journal_churn);

}  // namespace
