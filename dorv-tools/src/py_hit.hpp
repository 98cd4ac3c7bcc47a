// The Python class tools.Hit: one search result, immutable, made only by tools.search.
#pragma once

#include <Python.h>

#include "dorv-tools/src/search.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_tools::python_module {

// The class object, created on first use.
pyffi::Result<PyObject*> hit_type();
// A new Hit instance holding `hit`.
pyffi::Result<pyffi::Ref> new_hit(Hit hit);

}  // namespace dorv_tools::python_module
