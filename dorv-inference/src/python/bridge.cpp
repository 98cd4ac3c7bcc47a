#include "dorv-inference/src/python/bridge.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace dorv_inference::python {
namespace {

using pyffi::Ref;
using pyffi::Result;

pyffi::LazyException g_panic("_dorv_agent.PyBridgePanic");

// Who may enter Python from a runtime thread: open until interpreter exit begins; closing waits
// for the threads inside to leave.
struct Gate {
  std::mutex mutex;
  std::condition_variable left;
  int inside = 0;
  bool closed = false;
  bool draining = false;  // a thread holds the lock and runs `queue`
  std::deque<std::move_only_function<void()>> queue;
  // Deliveries started and not yet delivered: the exit hook fails their futures.
  std::unordered_map<const Delivery*, std::weak_ptr<Delivery>> pending;
};
Gate* g_gate = new Gate();  // never destroyed: workers may outlive static destruction

// A child forked once exit had begun keeps it begun: the exit hook it inherited has already run
// and will not run again in it. (Only the forking thread exists here; `closed` is read unlocked.)
void fresh_gate_in_child() {
  bool closed = g_gate->closed;
  g_gate = new Gate();
  g_gate->closed = closed;
}

// Python's atexit stage: close the gate, waiting without the interpreter lock. The gate's mutex is
// let go before the lock is taken again: a Python thread holding the interpreter lock may be
// waiting for the mutex (prepare_delivery).
PyObject* close_gate(PyObject*, PyObject*) noexcept {
  Gate* g = g_gate;
  Py_BEGIN_ALLOW_THREADS
  {
    std::unique_lock lock(g->mutex);
    g->closed = true;
    g->left.wait(lock, [g] { return g->inside == 0; });
  }
  Py_END_ALLOW_THREADS
  // No worker will deliver from now on: every future still waiting fails on its loop, so that a
  // thread awaiting one (and whoever joins that thread) is not left waiting forever.
  std::vector<std::weak_ptr<Delivery>> waiting;
  {
    std::lock_guard lock(g->mutex);
    for (auto& [key, d] : g->pending) waiting.push_back(std::move(d));
    g->pending.clear();
  }
  for (auto& w : waiting) {
    std::shared_ptr<Delivery> d = w.lock();
    if (!d) continue;
    deliver(*d, pyffi::runtime_error("interpreter exit has begun: the reply of native work is not delivered"));
  }
  Py_RETURN_NONE;
}
PyMethodDef kCloseGate{"_close_native_runtime_gate", &close_gate, METH_NOARGS, nullptr};

// On the loop's thread: sets the outcome unless the future is already done (cancelled).
PyObject* set_outcome(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return pyffi::guarded([&]() -> Result<Ref> {
    if (nargs != 3) return pyffi::type_error("set_outcome takes three arguments");
    Ref done = Ref::steal(PyObject_CallMethod(args[0], "done", nullptr));
    if (!done) return pyffi::fetch();
    if (PyObject_IsTrue(done.get())) return pyffi::none();
    const char* method = PyObject_IsTrue(args[1]) ? "set_exception" : "set_result";
    Ref r = Ref::steal(PyObject_CallMethod(args[0], method, "O", args[2]));
    if (!r) return pyffi::fetch();
    return pyffi::none();
  });
}
PyMethodDef kSetOutcome{"_set_outcome", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&set_outcome)),
                        METH_FASTCALL, nullptr};

// The future's done-callback: a cancelled future cancels its task.
struct CancelLink {
  std::weak_ptr<runtime::Task> task;
};
PyObject* on_future_done(PyObject* capsule, PyObject* future) noexcept {
  return pyffi::guarded([&]() -> Result<Ref> {
    Ref cancelled = Ref::steal(PyObject_CallMethod(future, "cancelled", nullptr));
    if (!cancelled) return pyffi::fetch();
    if (PyObject_IsTrue(cancelled.get())) {
      auto* link = static_cast<CancelLink*>(PyCapsule_GetPointer(capsule, "dorv_inference.cancel_link"));
      if (link == nullptr) return pyffi::fetch();
      if (auto t = link->task.lock()) t->cancel();
    }
    return pyffi::none();
  });
}
PyMethodDef kOnFutureDone{"_cancel_native_task", &on_future_done, METH_O, nullptr};

void destroy_link(PyObject* capsule) noexcept {
  delete static_cast<CancelLink*>(PyCapsule_GetPointer(capsule, "dorv_inference.cancel_link"));
}

}  // namespace

Result<PyObject*> bridge_panic_class() { return g_panic.get(); }

void forget_delivery(const Delivery* d) noexcept {
  Gate* g = g_gate;
  std::lock_guard lock(g->mutex);
  g->pending.erase(d);
}

Result<void> register_exit_hook() {
  static std::once_flag atfork;
  std::call_once(atfork, [] { pthread_atfork(nullptr, nullptr, &fresh_gate_in_child); });
  Ref atexit = Ref::steal(PyImport_ImportModule("atexit"));
  if (!atexit) return pyffi::fetch();
  Ref fn = Ref::steal(PyCFunction_New(&kCloseGate, nullptr));
  if (!fn) return pyffi::fetch();
  Ref r = Ref::steal(PyObject_CallMethod(atexit.get(), "register", "O", fn.get()));
  if (!r) return pyffi::fetch();
  return {};
}

void with_python(std::move_only_function<void()> fn) {
  Gate* g = g_gate;
  {
    std::lock_guard lock(g->mutex);
    // Once closed, the queue is never drained again: what `fn` holds stays with the gate, which
    // is never destroyed, and is left to the exiting process.
    g->queue.push_back(std::move(fn));
    if (g->draining || g->closed) return;
    g->draining = true;
    ++g->inside;
  }
  PyGILState_STATE st = PyGILState_Ensure();
  while (true) {
    std::move_only_function<void()> next;
    {
      std::lock_guard lock(g->mutex);
      if (g->queue.empty() || g->closed) {
        g->draining = false;
        break;
      }
      next = std::move(g->queue.front());
      g->queue.pop_front();
    }
    next();
  }
  PyGILState_Release(st);
  std::lock_guard lock(g->mutex);
  if (--g->inside == 0) g->left.notify_all();
}

Result<std::shared_ptr<Delivery>> prepare_delivery() {
  Ref asyncio = Ref::steal(PyImport_ImportModule("asyncio"));
  if (!asyncio) return pyffi::fetch();
  Ref loop = Ref::steal(PyObject_CallMethod(asyncio.get(), "get_running_loop", nullptr));
  if (!loop) return pyffi::fetch();
  Ref context = Ref::steal(PyContext_CopyCurrent());
  if (!context) return pyffi::fetch();
  Ref future = Ref::steal(PyObject_CallMethod(loop.get(), "create_future", nullptr));
  if (!future) return pyffi::fetch();
  auto d = std::make_shared<Delivery>(std::move(loop), std::move(future), std::move(context));
  // Admitted under the gate's mutex, so the exit hook either sees the delivery or refuses it.
  bool closed = false;
  {
    Gate* g = g_gate;
    std::lock_guard lock(g->mutex);
    closed = g->closed;
    if (!closed) g->pending.emplace(d.get(), d);
  }
  if (closed) {
    release(*d);
    return pyffi::runtime_error("interpreter exit has begun: no new native work is started");
  }
  return d;
}

void deliver(Delivery& d, Result<Ref> outcome) {
  if (!d.future) return;
  Ref cancelled = Ref::steal(PyObject_CallMethod(d.future.get(), "cancelled", nullptr));
  if (!cancelled) {
    PyErr_Clear();
    return;
  }
  if (PyObject_IsTrue(cancelled.get())) return;
  Ref is_exception = pyffi::boolean(!outcome.has_value());
  Ref value = outcome ? std::move(*outcome) : std::move(outcome.error().exc);
  Ref setter = Ref::steal(PyCFunction_New(&kSetOutcome, nullptr));
  Ref call_soon = Ref::steal(PyObject_GetAttrString(d.loop.get(), "call_soon_threadsafe"));
  if (!setter || !call_soon) {
    PyErr_Clear();
    return;
  }
  Ref args = Ref::steal(PyTuple_Pack(4, setter.get(), d.future.get(), is_exception.get(), value.get()));
  Ref kwargs = Ref::steal(Py_BuildValue("{s:O}", "context", d.context.get()));
  if (!args || !kwargs) {
    PyErr_Clear();
    return;
  }
  Ref r = Ref::steal(PyObject_Call(call_soon.get(), args.get(), kwargs.get()));
  // A loop closed before the work ended cannot take the outcome; it is dropped.
  if (!r) PyErr_Clear();
}

void release(Delivery& d) {
  forget_delivery(&d);
  d.loop = Ref();
  d.future = Ref();
  d.context = Ref();
}

Result<void> cancel_with_future(Delivery& d, const std::shared_ptr<runtime::Task>& task) {
  Ref capsule = Ref::steal(PyCapsule_New(new CancelLink{task}, "dorv_inference.cancel_link", &destroy_link));
  if (!capsule) return pyffi::fetch();
  Ref callback = Ref::steal(PyCFunction_New(&kOnFutureDone, capsule.get()));
  if (!callback) return pyffi::fetch();
  Ref r = Ref::steal(PyObject_CallMethod(d.future.get(), "add_done_callback", "O", callback.get()));
  if (!r) return pyffi::fetch();
  return {};
}

}  // namespace dorv_inference::python
