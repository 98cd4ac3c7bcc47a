// The installer of the `acp_worker` submodule.
#pragma once

#include <Python.h>

#include "platform/pyffi/pyffi.hpp"

namespace dorv_acp_worker::python_module {

// Creates the module "acp_worker", adds Session, TaskReply, is_empty_diff and capture_diff in
// that order, and attaches it to `module`.
pyffi::Result<void> install(PyObject* module);

}  // namespace dorv_acp_worker::python_module
