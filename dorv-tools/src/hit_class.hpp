// The Python class tools.Hit: one search result, immutable, made only by tools.search.
#pragma once

#include "dorv-tools/src/search.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_tools::python_module {

// The class, its class object created on first use.
pyffi::Class<Hit>& hit_class();

}  // namespace dorv_tools::python_module
