// Threads that CPython ends during finalization: once it has begun, a thread other than the
// finalizing one that asks for the interpreter lock back is ended with pthread_exit, whose unwind
// runs through our frames. Such a thread is parked instead, holding nothing: letting the unwind
// reach a noexcept frame (a destructor, a wrapper called from C) would abort the process.
#include <cxxabi.h>
#include <unistd.h>

#include "platform/pyffi/pyffi.hpp"

namespace pyffi::detail {

void park_exiting_thread() noexcept {
  for (;;) pause();
}

void restore_thread(PyThreadState* state) noexcept {
  try {
    PyEval_RestoreThread(state);
  } catch (abi::__forced_unwind&) {
    park_exiting_thread();
  }
}

}  // namespace pyffi::detail
