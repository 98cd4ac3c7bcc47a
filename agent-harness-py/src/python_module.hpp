// The installer of the `frame` and `harness` submodules.
#pragma once

#include <Python.h>

#include "platform/pyffi/pyffi.hpp"

namespace agent_harness_py {

// Creates the modules "frame" (the class Event, then the nine functions) and "harness" (the
// class Session), in that order, and attaches them to `module`.
pyffi::Result<void> add_submodules(PyObject* module);

}  // namespace agent_harness_py
