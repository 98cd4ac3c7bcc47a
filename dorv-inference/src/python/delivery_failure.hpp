// dorv_inference::python delivery failures — what becomes of an exception that Python raises while
// a loop's reader callback sets a finished call's outcome on its future. Setting it schedules the
// future's done-callbacks through the loop, which runs Python code, and a signal handler may run
// (and raise) at any of its bytecodes.
//
// What is not an Exception (KeyboardInterrupt from SIGINT's handler, a SIGTERM handler's
// SystemExit) leaves the reader callback, so that asyncio raises it from run_forever or
// run_until_complete as it does for any callback. An Exception is reported as asyncio reports a
// failing callback, through the loop's exception handler with a message, the exception and the
// future, and delivery goes on. Nothing is cleared silently.
#pragma once

#include "platform/pyffi/pyffi.hpp"

namespace dorv_inference::python {

inline constexpr const char* kDeliveryFailed = "Exception in setting the outcome of a native call on its future";

// On the loop's thread: reports `error`, raised while delivering to `future`. An Exception goes to
// `loop`'s exception handler and nothing is returned; anything else is returned, for the reader
// callback to raise, and so is anything but an Exception that the handler itself raises.
pyffi::Result<void> report_delivery_failure(PyObject* loop, PyObject* future, pyffi::Error error);

}  // namespace dorv_inference::python
