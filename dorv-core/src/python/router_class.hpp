// The `Router` class of the `core` submodule: the tier classifier with an optional override.
#pragma once

#include <optional>

#include "dorv-core/src/router/tier.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_core::python {

struct RouterValue {
  std::optional<router::Tier> override_tier;
};

pyffi::Class<RouterValue>& router_class();

}  // namespace dorv_core::python
