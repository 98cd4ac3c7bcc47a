// Tier arguments are instances of the `core` submodule's Tier class.
#pragma once

#include "dorv-core/src/python/tier_class.hpp"

namespace dorv_inference::python {
using dorv_core::python::expect_tier;
}
