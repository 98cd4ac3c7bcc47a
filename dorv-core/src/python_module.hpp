// The installer of the `core` submodule.
#pragma once

#include <Python.h>

#include "platform/pyffi/pyffi.hpp"

namespace dorv_core::python_module {

// Creates the module "core", adds Tier, Classification, Router, ModelId, SessionId, the
// configuration classes and DorvError in that order, and attaches it to `module`.
pyffi::Result<void> install(PyObject* module);

}  // namespace dorv_core::python_module
