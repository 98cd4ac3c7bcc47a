// The inference bridge's exit gate: interpreter exit begins for the bridge when Python runs the
// hook that the module's import registers with atexit (handlers registered after the import run
// before it, and their calls complete), or when finalization begins without the hook having run
// (atexit cleared, or the module first imported inside an atexit handler).
//
// From then on no call starts (RuntimeError at once, checked before anything is imported, so it
// holds during module teardown too) and nothing is delivered: the hook fails every call still
// waiting, on its loop, with RuntimeError, so nobody awaits a reply for ever.
//
// The gate belongs to the main interpreter: the module is not imported in a subinterpreter. A
// child forked once exit has begun keeps it begun: its inherited hook has run and will not run
// again in it.
#pragma once

#include "platform/pyffi/pyffi.hpp"

namespace dorv_inference::python {

inline constexpr const char* kNoNewWork = "interpreter exit has begun: no new native work is started";
inline constexpr const char* kNotDelivered = "interpreter exit has begun: the reply of native work is not delivered";

// Registers the hook with Python's atexit; called once, at the module's import.
pyffi::Result<void> register_exit_hook();
// Whether interpreter exit has begun for the bridge. Holding the interpreter lock.
bool exit_begun();

}  // namespace dorv_inference::python
