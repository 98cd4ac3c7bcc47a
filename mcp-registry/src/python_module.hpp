// The installer of the `mcp` submodule.
#pragma once

#include <Python.h>

#include "platform/pyffi/pyffi.hpp"

namespace dorv_mcp::python_module {

// Creates the module "mcp", adds McpServer and default_tool_definitions, and attaches it to
// `module`.
pyffi::Result<void> install(PyObject* module);

}  // namespace dorv_mcp::python_module
