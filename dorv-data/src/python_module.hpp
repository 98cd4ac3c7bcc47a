// The installer of the `data` submodule.
#pragma once

#include <Python.h>

#include "platform/pyffi/pyffi.hpp"

namespace dorv_data::python_module {

// Creates the module "data", adds IngestReport, ColumnInfo, the three functions and DataError in
// that order, and attaches it to `module`.
pyffi::Result<void> install(PyObject* module);

}  // namespace dorv_data::python_module
