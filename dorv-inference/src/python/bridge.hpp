// The asyncio bridge: every awaitable method returns at once a future of the caller's running
// loop, and its work runs as a task on the shared runtime.
//
// At the call (interpreter lock held): the running loop is found (asyncio's RuntimeError without
// one; nothing is started), the context variables are copied, a future is created, the task is
// started, and a done-callback on the future cancels the task when the future is cancelled.
// At the end of the work, a worker takes the interpreter lock, converts the outcome and hands it
// to the loop with call_soon_threadsafe within the copied context; the loop's thread sets it on
// the future unless the future has been cancelled meanwhile. A cancelled task delivers nothing.
// Interpreter exit begins when Python runs the bridge's atexit hook, registered at the module's
// import: atexit handlers registered later run before it, and their calls complete. From then on
// no worker enters Python again: the hook fails every future still waiting with RuntimeError on
// its loop, and a new call fails at once with RuntimeError, so nothing is started that could not
// be delivered and nobody awaits a reply for ever.
// A runtime thread never releases a Python reference without the interpreter lock: a delivery's
// references are released under the lock once it has delivered; a delivery dropped before that
// (exit has begun, or its handler was destroyed without running) leaves them unreleased to the
// exiting process.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "dorv-inference/src/runtime/run_task.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_inference::python {

// The bridge's panic exception (an Exception subclass), for internal failures of native work.
pyffi::Result<PyObject*> bridge_panic_class();

// Registers the hook that marks the beginning of interpreter exit with Python's atexit; called
// once, at the module's import. A forked child inherits the registration, and whether exit had
// begun when it was forked.
pyffi::Result<void> register_exit_hook();

// Runs `fn` holding the interpreter lock, unless interpreter exit has begun: then `fn` is neither
// run nor destroyed, so nothing it holds of Python is released without the lock. Called from
// runtime threads only. Work handed over while another thread holds the lock for this purpose is
// run by that thread, so a burst of deliveries takes the lock once.
void with_python(std::move_only_function<void()> fn);

struct Delivery;
// Drops `d` from the deliveries that the exit hook fails; any thread, with or without the lock.
void forget_delivery(const Delivery* d) noexcept;

// The future of the running loop and the parts a delivery needs; built on the calling thread.
// Its references are released by `release`, under the interpreter lock; destroyed still holding
// them (on a runtime thread, without the lock) it leaves them unreleased.
struct Delivery {
  pyffi::Ref loop;
  pyffi::Ref future;
  pyffi::Ref context;

  Delivery(pyffi::Ref l, pyffi::Ref f, pyffi::Ref c) : loop(std::move(l)), future(std::move(f)), context(std::move(c)) {}
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;
  ~Delivery() {
    forget_delivery(this);
    (void)loop.release();
    (void)future.release();
    (void)context.release();
  }
};
// Fails with RuntimeError without a running loop, or once interpreter exit has begun.
pyffi::Result<std::shared_ptr<Delivery>> prepare_delivery();

// Hands the result (a new reference) or the exception to the future; holds the interpreter lock.
void deliver(Delivery& d, pyffi::Result<pyffi::Ref> outcome);
// Drops the delivery's references; holds the interpreter lock.
void release(Delivery& d);
// Makes cancelling the future cancel `task`.
pyffi::Result<void> cancel_with_future(Delivery& d, const std::shared_ptr<runtime::Task>& task);

// Starts `work` (a coroutine `asio::awaitable<T>(runtime::Task&)`) and returns the future.
// `convert(T&&)` runs with the interpreter lock and gives the Python value or exception.
template <class T, class Work, class Convert>
pyffi::Result<pyffi::Ref> start_awaitable(Work work, Convert convert) {
  auto d = prepare_delivery();
  if (!d) return pyffi::Unexpected(std::move(d.error()));
  std::shared_ptr<Delivery> delivery = *d;
  auto task = runtime::spawn<T>(std::move(work), [delivery, convert = std::move(convert)](runtime::Outcome<T> out) {
    with_python([delivery, convert, out = std::move(out)]() mutable {
      if (auto* value = std::get_if<0>(&out.v)) {
        deliver(*delivery, convert(std::move(*value)));
      } else if (auto* failure = std::get_if<2>(&out.v)) {
        auto cls = bridge_panic_class();
        deliver(*delivery, cls ? pyffi::Result<pyffi::Ref>(pyffi::fail(*cls, *failure))
                               : pyffi::Result<pyffi::Ref>(pyffi::Unexpected(std::move(cls.error()))));
      }
      release(*delivery);
    });
  });
  if (auto r = cancel_with_future(*delivery, task); !r) {
    task->cancel();  // nobody could cancel it: it delivers nothing and ends
    return pyffi::Unexpected(std::move(r.error()));
  }
  return delivery->future;
}

}  // namespace dorv_inference::python
