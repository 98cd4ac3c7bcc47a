// The nine stateless functions of the `frame` submodule, as static method definitions in their
// installation order.
#pragma once

#include <Python.h>

#include <span>

namespace agent_harness_py::frame {

std::span<PyMethodDef> function_defs();

}  // namespace agent_harness_py::frame
