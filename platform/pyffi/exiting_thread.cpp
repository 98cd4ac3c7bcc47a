// Threads that CPython ends during finalization: once it has begun, a thread other than the
// finalizing one that asks for the interpreter lock back is ended with pthread_exit, whose unwind
// runs through our frames. Such a thread is parked instead: letting the unwind reach a noexcept
// frame (a destructor, a wrapper called from C) would abort the process.
//
// A parked thread keeps what its frames hold: the native objects it had made (memory, an open
// descriptor, a native mutex it had taken) stay as they are until the process ends, and the
// Python references it held are never released. A child process it waited on has been killed and
// reaped before it parks (wait_child asks `ended_on_taking_the_lock_back` between waits); one it
// is still waiting on when the process exits is killed, with its group, by the exit handler.
#include <cxxabi.h>
#include <unistd.h>

#include "platform/pyffi/pyffi.hpp"

#if PY_VERSION_HEX >= 0x030D0000
extern "C" int _PyOS_IsMainThread(void);  // exported; its declaration is in an internal header
#endif

namespace pyffi {

namespace detail {

bool on_main_thread() noexcept { return _PyOS_IsMainThread() != 0; }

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

}  // namespace detail
}  // namespace pyffi
