// The `acp_worker` submodule: Session, TaskReply, is_empty_diff and capture_diff.
#pragma once

#include <Python.h>

#include "platform/pyffi/pyffi.hpp"

namespace dorv_acp_worker::python_module {

pyffi::Result<PyObject*> session_type();
// Creates the module "acp_worker", adds its four names in order, and attaches it.
pyffi::Result<void> install(PyObject* module);

}  // namespace dorv_acp_worker::python_module
