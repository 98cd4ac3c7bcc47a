// Installation of the `frame` and `harness` submodules, in that order.
#include "agent-harness-py/src/python_module.hpp"

#include "agent-harness-py/src/frame/event_class.hpp"
#include "agent-harness-py/src/frame/functions.hpp"
#include "agent-harness-py/src/harness/session_class.hpp"

namespace agent_harness_py {

namespace {

// `frame`: the class Event, then the nine functions in their fixed order.
pyffi::Result<void> install_frame(PyObject* module) {
  auto frame = pyffi::new_module("frame");
  if (!frame) return std::unexpected(std::move(frame.error()));
  if (auto r = pyffi::add_class(frame->get(), "Event", frame::event_class()); !r) return r;
  for (PyMethodDef& def : frame::function_defs())
    if (auto r = pyffi::add_function(frame->get(), &def); !r) return r;
  return pyffi::add_submodule(module, frame->get());
}

// `harness`: the class Session only.
pyffi::Result<void> install_harness(PyObject* module) {
  auto harness = pyffi::new_module("harness");
  if (!harness) return std::unexpected(std::move(harness.error()));
  if (auto r = pyffi::add_class(harness->get(), "Session", harness::session_class()); !r) return r;
  return pyffi::add_submodule(module, harness->get());
}

}  // namespace

pyffi::Result<void> add_submodules(PyObject* module) {
  if (auto r = install_frame(module); !r) return r;
  return install_harness(module);
}

}  // namespace agent_harness_py
