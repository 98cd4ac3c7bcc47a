// The `Classification` class of the `core` submodule: one result of the tier classifier.
#pragma once

#include "dorv-core/src/router/classify_prompt.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_core::python {

pyffi::Class<router::Classification>& classification_class();

}  // namespace dorv_core::python
