// The `ProviderConfig` class of the `core` submodule: one subprocess provider entry, all five
// of its settings visible. Immutable; no comparison, hash or repr of its own.
#pragma once

#include "dorv-core/src/config/providers.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_core::python {

pyffi::Class<config::ProviderConfig>& provider_config_class();

}  // namespace dorv_core::python
