// The Python class coder.CoderPrompt: a built prompt, made only by build_prompt; not
// subclassable, no attributes; getters hand out copies.
#pragma once

#include "dorv-coder/src/prompt/build_prompt.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_coder::python_module {

// The class, its class object created on first use.
pyffi::Class<CoderPrompt>& coder_prompt_class();

}  // namespace dorv_coder::python_module
