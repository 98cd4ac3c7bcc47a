// The `DorvError` exception class: one class object per process (qualified name
// "_dorv_agent.PyDorvError", base Exception, no docstring), created on first use by whichever
// submodule asks first — `core`, `inference` or the first raise — and shared by all of them.
#pragma once

#include "platform/pyffi/pyffi.hpp"

namespace dorv_core::python {

pyffi::Result<PyObject*> dorv_error_class();
// A DorvError raised with one argument, `message`.
pyffi::Error dorv_error(std::string_view message);

}  // namespace dorv_core::python
