// dorv_inference::python bridge — every awaitable method returns at once a future of the caller's
// running loop, and its work runs as a task on the shared runtime.
//
// Threads: the runtime's workers never take the interpreter lock, and never hold, release or call
// a Python object. Python code (conversions, futures, finalizers, garbage collection) runs only on
// threads that Python runs, so interpreter exit, an exit hook that never ran, subinterpreters and
// forks find no runtime thread inside Python.
//
// At the call (interpreter lock held): the exit gate is asked first (exit_gate.hpp), before
// anything is imported; then the running loop is found (asyncio's RuntimeError without one;
// nothing is started), the call is registered on the loop's port (loop_port.hpp) with its future
// and a copy of the context variables, and the task is started.
//
// At the end of the work: the worker hands a plain native outcome, the value and the function
// that converts it, to the loop's completion queue (completion_queue.hpp). The loop's thread
// converts it and sets it on the future within the copied context, unless the future has been
// cancelled meanwhile. A cancelled task hands over nothing but its end. What Python raises while
// outcomes are set (delivery_failure.hpp): a KeyboardInterrupt or SystemExit leaves the loop, the
// outcomes not yet set waiting for its next run; an Exception goes to the loop's exception handler.
//
// A loop that is gone (closed or collected) when its outcome arrives: the worker drops the
// outcome natively. Interpreter exit: nothing is delivered any more, every call still waiting
// fails with RuntimeError, and a new call fails at once with RuntimeError.
//
// Fork: a child gets a fresh runtime on its first call and fresh ports for its loops; the calls
// that were in flight in the parent at the fork belong to the parent.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "dorv-inference/src/python/loop_port.hpp"
#include "dorv-inference/src/runtime/run_task.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_inference::python {

// The bridge's panic exception (an Exception subclass), for internal failures of native work.
pyffi::Result<PyObject*> bridge_panic_class();

// On the calling thread: refuses once exit has begun, finds the running loop and registers a new
// call on its port.
pyffi::Result<CallTicket> begin_call();

// The outcome a task's end hands to its loop: `convert(T&&)` makes the Python value or exception
// on the loop's thread; an internal failure becomes the panic exception; cancellation, nothing.
template <class T, class Convert>
Outcome outcome_of(runtime::Outcome<T> out, Convert convert) {
  if (auto* value = std::get_if<0>(&out.v))
    return [value = std::move(*value), convert = std::move(convert)]() mutable { return convert(std::move(value)); };
  if (auto* failure = std::get_if<2>(&out.v))
    return [message = std::move(*failure)]() -> pyffi::Result<pyffi::Ref> {
      auto cls = bridge_panic_class();
      if (!cls) return pyffi::Unexpected(std::move(cls.error()));
      return pyffi::fail(*cls, message);
    };
  return {};
}

// Starts `work` (a coroutine `asio::awaitable<T>(runtime::Task&)`) and returns the future.
// `convert(T&&)` runs on the loop's thread, holding the interpreter lock.
template <class T, class Work, class Convert>
pyffi::Result<pyffi::Ref> start_awaitable(Work work, Convert convert) {
  auto ticket = begin_call();
  if (!ticket) return pyffi::Unexpected(std::move(ticket.error()));
  auto task = runtime::spawn<T>(std::move(work), [queue = ticket->queue, call = ticket->call,
                                                  convert = std::move(convert)](runtime::Outcome<T> out) mutable {
    queue->push(call, outcome_of<T>(std::move(out), std::move(convert)));
  });
  attach_task(*ticket, task);
  return std::move(ticket->future);
}

}  // namespace dorv_inference::python
