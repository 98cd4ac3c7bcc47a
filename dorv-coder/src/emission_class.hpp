// The Python class coder.Emission: a classified emission shape, made only by the module's
// functions; not subclassable, no attributes; getters hand out copies.
#pragma once

#include "dorv-coder/src/emission/emission.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_coder::python_module {

// The class, its class object created on first use.
pyffi::Class<Emission>& emission_class();

}  // namespace dorv_coder::python_module
