// The installer of the `coder` submodule.
#pragma once

#include <Python.h>

#include "platform/pyffi/pyffi.hpp"

namespace dorv_coder::python_module {

// Creates the module "coder", adds Emission, CoderPrompt, the four functions, CoderError and the
// two constants in that order, and attaches it to `module`.
pyffi::Result<void> install(PyObject* module);

}  // namespace dorv_coder::python_module
