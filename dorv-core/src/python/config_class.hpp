// The `Config` class of the `core` submodule: one complete configuration, built from the
// defaults (`Config()`), one file (`Config.load(path)`) or the layered search
// (`Config.resolve()`). The notices a load collects go to `sys.stderr` before it returns or
// raises; a failed load raises DorvError with the error's text. Immutable: every getter builds
// new objects.
#pragma once

#include "dorv-core/src/config/config.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_core::python {

pyffi::Class<config::Config>& config_class();

}  // namespace dorv_core::python
