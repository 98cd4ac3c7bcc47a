// The installer of the `inference` submodule.
#pragma once

#include <Python.h>

#include "platform/pyffi/pyffi.hpp"

namespace dorv_inference::python_module {

// Creates the module "inference", adds the chat records, the two backend classes, the backend
// registry, duration_millis and DorvError in that order, and attaches it to `module`.
pyffi::Result<void> install(PyObject* module);

}  // namespace dorv_inference::python_module
