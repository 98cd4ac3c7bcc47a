// Conversions shared by the configuration classes of `core`: tier lists both ways, and the
// sequence arguments of the constructors.
#pragma once

#include <vector>

#include "dorv-core/src/router/tier.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_core::python {

// A new list of the shared Tier objects.
pyffi::Result<pyffi::Ref> tier_list(const std::vector<router::Tier>& tiers);
// A sequence (not a str) of Tier objects; TypeError naming `name` otherwise.
pyffi::Result<std::vector<router::Tier>> tier_sequence_arg(PyObject* obj, const char* name);

}  // namespace dorv_core::python
