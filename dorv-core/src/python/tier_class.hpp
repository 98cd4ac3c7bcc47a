// The `Tier` class of the `core` submodule: one class object per process, created on first use.
// So far it carries only its identity (other submodules check arguments against it); its values,
// parsing and representation belong with the `core` submodule.
#pragma once

#include "platform/pyffi/pyffi.hpp"

namespace dorv_core::python {

pyffi::Result<PyObject*> tier_class();
// `obj` itself when it is a Tier; TypeError naming `arg` otherwise.
pyffi::Result<PyObject*> expect_tier(PyObject* obj, const char* arg);

}  // namespace dorv_core::python
