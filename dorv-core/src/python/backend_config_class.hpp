// The `BackendConfig` class of the `core` submodule: one backend entry, of which Python sees
// the name, endpoint, model and tiers. Immutable; no comparison, hash or repr of its own.
#pragma once

#include "dorv-core/src/config/backend_config.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_core::python {

pyffi::Class<config::BackendConfig>& backend_config_class();

}  // namespace dorv_core::python
