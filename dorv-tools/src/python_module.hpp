// The installer of the `tools` submodule and its error mapping.
#pragma once

#include <Python.h>

#include "dorv-tools/src/tools_error.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_tools::python_module {

// A ToolsError ("_dorv_agent.PyToolsError") carrying the error's message.
pyffi::Error tools_error_to_py(const ToolsError& error);
// Creates the module "tools", adds Hit, the five functions and ToolsError, and attaches it to
// `module`.
pyffi::Result<void> install(PyObject* module);

}  // namespace dorv_tools::python_module
