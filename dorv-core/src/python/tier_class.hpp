// The `Tier` class of the `core` submodule: one class object and one object per tier value per
// process, created on first use and kept for the process. Every tier handed to Python is one of
// those four objects.
#pragma once

#include "dorv-core/src/router/tier.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_core::python {

// The class object with its four class attributes Fast, Standard, Complex, Review.
pyffi::Result<PyObject*> tier_class();
// The object of `tier` (a new reference to the shared object).
pyffi::Result<pyffi::Ref> tier_object(router::Tier tier);
// `obj` itself when it is a Tier; TypeError naming `arg` otherwise.
pyffi::Result<PyObject*> expect_tier(PyObject* obj, const char* arg);
// The value of a Tier object (checked by expect_tier).
router::Tier tier_value(PyObject* tier);

}  // namespace dorv_core::python
