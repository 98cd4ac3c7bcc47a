// dorv_inference::python loop ports — the Python side of the calls made on one event loop.
//
// Every loop that has awaited a call has one port: a completion queue (completion_queue.hpp) whose
// eventfd the loop watches through `add_reader`, registered at the first call made on that loop,
// and the table of the calls still waiting: each call's number, its future, its copied
// `contextvars.Context` and its task. The table lives and dies on the loop's side: only threads
// that hold the interpreter lock touch it, and the runtime's workers see nothing but the queue.
//
// Delivery: the loop's reader callback takes the queue and, for each finished call still in the
// table, converts the native outcome within the call's copied context and sets it on the future,
// unless the future is done (cancelled) or interpreter exit has begun. Anything Python does then
// (finalizers, garbage collection) runs on the loop's own thread. What Python raises meanwhile
// (delivery_failure.hpp): a KeyboardInterrupt or SystemExit leaves the reader callback, the calls
// not yet delivered going back to the queue for the loop's next run; an Exception goes to the
// loop's exception handler and delivery goes on.
//
// Cancellation: every future gets one shared done-callback; a cancelled future leaves the table at
// once and cancels its task, whose outcome is then dropped.
//
// A loop's end: the reader callback holds the port, and the loop's selector holds the callback,
// so closing the loop (or collecting it) ends the port: its calls' tasks are cancelled, its table
// is released and its queue closed, after which workers drop outcomes for it natively. A loop that only stopped keeps its
// port; its outcomes wait in the queue until it runs again.
//
// Fork: a child's loops get new ports; a port inherited through the fork is left alone, and so are
// its calls' tasks when their futures are cancelled in the child (they are the parent's runtime's).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "dorv-inference/src/python/completion_queue.hpp"
#include "dorv-inference/src/runtime/task.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_inference::python {

// A call registered on its loop's port: its future, and where its outcome goes.
struct CallTicket {
  pyffi::Ref future;
  pyffi::Ref port;
  std::shared_ptr<CompletionQueue> queue;
  std::uint64_t call = 0;
};

// On the loop's thread: registers a new call on `loop` (the running loop), making its port at the
// loop's first call.
pyffi::Result<CallTicket> open_call(PyObject* loop);
// Lets cancelling the call's future cancel `task`.
void attach_task(const CallTicket& ticket, const std::shared_ptr<runtime::Task>& task);
// Interpreter exit: every call still waiting fails with RuntimeError `message`, set on its loop;
// the ports keep nothing more.
void fail_waiting_calls(std::string_view message);

}  // namespace dorv_inference::python
