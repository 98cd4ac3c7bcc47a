// The Python classes of the coder: `Emission` and `CoderPrompt`. Neither can be built from Python
// (the module's functions make them), subclassed or given attributes; getters hand out copies.
#pragma once

#include <Python.h>

#include "dorv-coder/src/emission/emission.hpp"
#include "dorv-coder/src/prompt/build_prompt.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_coder::python_module {

pyffi::Result<PyObject*> emission_type();
pyffi::Result<pyffi::Ref> new_emission(Emission value);
pyffi::Result<PyObject*> coder_prompt_type();
pyffi::Result<pyffi::Ref> new_coder_prompt(CoderPrompt value);

}  // namespace dorv_coder::python_module
