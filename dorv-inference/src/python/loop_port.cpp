#include "dorv-inference/src/python/loop_port.hpp"

#include <iterator>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dorv-inference/src/python/delivery_failure.hpp"
#include "dorv-inference/src/python/exit_gate.hpp"

namespace dorv_inference::python {
namespace {

using pyffi::Ref;
using pyffi::Result;

struct Waiting {
  PyObject* future;   // owned
  PyObject* context;  // owned
  std::weak_ptr<runtime::Task> task;
};

struct Port {
  PyObject_HEAD
  PyObject* loop;  // owned; null once the port is cleared
  std::shared_ptr<CompletionQueue> queue;
  std::unordered_map<std::uint64_t, Waiting> waiting;
  std::uint64_t next_call;
};

struct CallKey {
  Port* port;
  std::uint64_t call;
};

// Both read and written holding the interpreter lock; never destroyed (a port may end during
// finalization, after static destruction would have run).
std::unordered_map<PyObject*, Port*>& ports() {  // each loop's live port
  static auto* map = new std::unordered_map<PyObject*, Port*>();
  return *map;
}
std::unordered_map<PyObject*, CallKey>& calls() {  // each waiting future's call
  static auto* map = new std::unordered_map<PyObject*, CallKey>();
  return *map;
}

PyObject* interned(const char* text) {
  PyObject* s = PyUnicode_InternFromString(text);
  if (s == nullptr) std::abort();  // only at the first call, out of memory
  return s;
}

// Takes the call out of its port's table; the caller owns the references it returns.
std::optional<Waiting> forget(Port* p, std::uint64_t call) {
  auto it = p->waiting.find(call);
  if (it == p->waiting.end()) return std::nullopt;
  Waiting w = std::move(it->second);
  p->waiting.erase(it);
  calls().erase(w.future);
  return w;
}

// Releases everything the port holds. Idempotent: the collector may clear a port before it goes.
void clear_port(Port* p) {
  auto it = ports().find(p->loop);
  if (it != ports().end() && it->second == p) ports().erase(it);
  const bool ours = p->queue && p->queue->ours();
  if (ours) {
    p->queue->close();
  } else if (p->queue) {
    // Inherited through a fork: a parent worker may have been appending to it at the fork, so its
    // entries are not touched; the queue is left to the process.
    (void)new std::shared_ptr<CompletionQueue>(std::move(p->queue));
  }
  auto waiting = std::exchange(p->waiting, {});
  for (auto& [call, w] : waiting) calls().erase(w.future);
  // The loop is gone: nobody can take these calls' outcomes, so their work stops (a call inherited
  // through a fork is the parent's). Releasing may run finalizers, which may start calls: the port
  // is out of every map by now.
  for (auto& [call, w] : waiting) {
    if (ours)
      if (auto task = w.task.lock()) task->cancel();
    Py_DECREF(w.future);
    Py_DECREF(w.context);
  }
  Py_CLEAR(p->loop);
}

int port_traverse(PyObject* self, visitproc visit, void* arg) {
  auto* p = reinterpret_cast<Port*>(self);
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(p->loop);
  for (auto& [call, w] : p->waiting) {
    Py_VISIT(w.future);
    Py_VISIT(w.context);
  }
  return 0;
}

int port_clear(PyObject* self) {
  clear_port(reinterpret_cast<Port*>(self));
  return 0;
}

void port_dealloc(PyObject* self) {
  auto* p = reinterpret_cast<Port*>(self);
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  clear_port(p);
  p->queue.~shared_ptr();
  p->waiting.~unordered_map();
  type->tp_free(self);
  Py_DECREF(type);
}

PyType_Slot kPortSlots[] = {
    {Py_tp_traverse, reinterpret_cast<void*>(&port_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(&port_clear)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&port_dealloc)},
    {0, nullptr},
};
PyType_Spec kPortSpec = {"dorv_agent._dorv_agent.inference._LoopPort", sizeof(Port), 0,
                         Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, kPortSlots};
pyffi::LazyType g_port_type(&kPortSpec);

// Sets a finished call's outcome on its future, within its copied context, unless the future is
// already done (cancelled). What Python raises meanwhile is reported (delivery_failure.hpp); what
// is returned must leave the reader callback.
Result<void> settle(PyObject* loop, PyObject* future, PyObject* context, Outcome& outcome) {
  static PyObject* const done_name = interned("done");
  Ref done = Ref::steal(PyObject_CallMethodNoArgs(future, done_name));
  int is_done = done ? PyObject_IsTrue(done.get()) : -1;
  if (is_done < 0) return report_delivery_failure(loop, future, pyffi::Error::fetch());
  if (is_done) return {};
  // Entering fails only for a context already entered on this thread; the outcome is set all the same.
  bool entered = PyContext_Enter(context) == 0;
  if (!entered)
    if (auto reported = report_delivery_failure(loop, future, pyffi::Error::fetch()); !reported) return reported;
  Result<Ref> value = outcome();
  static PyObject* const set_result = interned("set_result");
  static PyObject* const set_exception = interned("set_exception");
  Ref r = Ref::steal(PyObject_CallMethodOneArg(future, value ? set_result : set_exception,
                                               value ? value->get() : value.error().exc.get()));
  Result<void> set = r ? Result<void>() : Result<void>(pyffi::fetch());
  if (entered && PyContext_Exit(context) != 0) {
    if (set)
      set = pyffi::fetch();
    else
      PyErr_WriteUnraisable(future);  // the first failure is the one reported
  }
  if (!set) return report_delivery_failure(loop, future, std::move(set.error()));
  return {};
}

// The outcomes a drain has taken and not yet delivered: whatever is left when the drain ends, an
// exception leaving it, goes back to the front of the queue for the loop's next run.
class Undelivered {
 public:
  explicit Undelivered(std::shared_ptr<CompletionQueue> queue) : queue_(std::move(queue)), taken_(queue_->take()) {}
  ~Undelivered() {
    queue_->put_back({std::make_move_iterator(taken_.begin() + next_), std::make_move_iterator(taken_.end())});
  }
  Undelivered(const Undelivered&) = delete;
  Undelivered& operator=(const Undelivered&) = delete;

  bool empty() const { return next_ == taken_.size(); }
  Completion& next() { return taken_[next_++]; }

 private:
  std::shared_ptr<CompletionQueue> queue_;
  std::vector<Completion> taken_;
  std::size_t next_ = 0;
};

// The loop's reader callback: delivers every call that has finished. An exception that must leave
// it (delivery_failure.hpp) leaves at once, the calls not yet delivered kept for the next run.
PyObject* drain(PyObject* self, PyObject*) noexcept {
  return pyffi::guarded([&]() -> Result<Ref> {
    Ref hold = Ref::borrow(self);
    auto* p = reinterpret_cast<Port*>(self);
    if (!p->queue || p->loop == nullptr) return pyffi::none();
    // Inherited through a fork: the eventfd is the parent's, which its own loop reads. It is not
    // unwatched either: the loop's selector shares its epoll instance with the parent's loop, whose
    // watch unregistering would end.
    if (!p->queue->ours()) return pyffi::none();
    Ref loop = Ref::borrow(p->loop);
    Undelivered rest(p->queue);
    while (!rest.empty()) {
      // A signal that arrived since Python code last ran has its handler run here, before the
      // next future is touched, so that what the handler raises leaves with nothing half done. (A
      // handler that runs while set_result schedules the future's done-callbacks raises from
      // inside it: that future is done, and the callbacks it had not scheduled yet are lost, as
      // for any asyncio future.)
      if (PyErr_CheckSignals() != 0) return pyffi::fetch();
      Completion& c = rest.next();
      std::optional<Waiting> w = forget(p, c.call);
      if (!w) continue;
      Ref future = Ref::steal(w->future);
      Ref context = Ref::steal(w->context);
      if (!c.outcome || exit_begun()) continue;
      if (auto settled = settle(loop.get(), future.get(), context.get(), c.outcome); !settled)
        return pyffi::Unexpected(std::move(settled.error()));
    }
    return pyffi::none();
  });
}
PyMethodDef kDrain{"_deliver_native_replies", &drain, METH_NOARGS, nullptr};

// Every future's done-callback: a cancelled call leaves the table and cancels its task.
PyObject* on_future_done(PyObject*, PyObject* future) noexcept {
  return pyffi::guarded([&]() -> Result<Ref> {
    auto it = calls().find(future);
    if (it == calls().end()) return pyffi::none();
    CallKey key = it->second;
    // A call inherited through a fork is a task of the parent's runtime, whose threads (and the
    // waiters its locks and condition variables count) do not exist here: it is left alone.
    bool ours = key.port->queue && key.port->queue->ours();
    std::optional<Waiting> w = forget(key.port, key.call);
    if (!w) return pyffi::none();
    Ref held_future = Ref::steal(w->future);
    Ref context = Ref::steal(w->context);
    static PyObject* const cancelled_name = interned("cancelled");
    Ref cancelled = Ref::steal(PyObject_CallMethodNoArgs(future, cancelled_name));
    if (!cancelled) return pyffi::fetch();
    if (ours && PyObject_IsTrue(cancelled.get()))
      if (auto task = w->task.lock()) task->cancel();
    return pyffi::none();
  });
}
PyMethodDef kOnFutureDone{"_cancel_native_task", &on_future_done, METH_O, nullptr};

Result<PyObject*> done_callback() {
  static PyObject* fn = nullptr;  // kept for the process
  if (fn == nullptr) {
    fn = PyCFunction_New(&kOnFutureDone, nullptr);
    if (fn == nullptr) return pyffi::fetch();
  }
  return fn;
}

// The port of `loop`, made and watched at the loop's first call.
Result<Ref> port_for(PyObject* loop) {
  if (auto it = ports().find(loop); it != ports().end()) {
    if (it->second->queue && it->second->queue->ours())
      return Ref::borrow(reinterpret_cast<PyObject*>(it->second));
    ports().erase(it);  // inherited through a fork: this process's loop gets its own
  }
  auto type = g_port_type.get();
  if (!type) return pyffi::Unexpected(std::move(type.error()));
  auto* t = reinterpret_cast<PyTypeObject*>(*type);
  Ref obj = Ref::steal(t->tp_alloc(t, 0));
  if (!obj) return pyffi::fetch();
  auto* p = reinterpret_cast<Port*>(obj.get());
  new (&p->queue) std::shared_ptr<CompletionQueue>();
  new (&p->waiting) std::unordered_map<std::uint64_t, Waiting>();
  p->next_call = 0;
  auto queue = CompletionQueue::open();
  if (!queue) return pyffi::Unexpected(std::move(queue.error()));
  p->queue = std::move(*queue);
  p->loop = Py_NewRef(loop);
  Ref reader = Ref::steal(PyCFunction_New(&kDrain, obj.get()));
  if (!reader) return pyffi::fetch();
  // The loop's handle copies the current context: an empty one, or the first caller's context
  // variables would live as long as the loop.
  Ref empty = Ref::steal(PyContext_New());
  if (!empty) return pyffi::fetch();
  if (PyContext_Enter(empty.get()) != 0) return pyffi::fetch();
  Ref r = Ref::steal(PyObject_CallMethod(loop, "add_reader", "iO", p->queue->fd(), reader.get()));
  if (PyContext_Exit(empty.get()) != 0) return pyffi::fetch();
  if (!r) return pyffi::fetch();
  ports()[loop] = p;
  return obj;
}

PyObject* set_outcome(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return pyffi::guarded([&]() -> Result<Ref> {
    if (nargs != 2) return pyffi::type_error("_fail_native_call takes two arguments");
    Ref done = Ref::steal(PyObject_CallMethod(args[0], "done", nullptr));
    if (!done) return pyffi::fetch();
    if (PyObject_IsTrue(done.get())) return pyffi::none();
    Ref r = Ref::steal(PyObject_CallMethod(args[0], "set_exception", "O", args[1]));
    if (!r) return pyffi::fetch();
    return pyffi::none();
  });
}
PyMethodDef kSetOutcome{"_fail_native_call", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&set_outcome)),
                        METH_FASTCALL, nullptr};

}  // namespace

Result<CallTicket> open_call(PyObject* loop) {
  auto port = port_for(loop);
  if (!port) return pyffi::Unexpected(std::move(port.error()));
  auto on_done = done_callback();
  if (!on_done) return pyffi::Unexpected(std::move(on_done.error()));
  Ref context = Ref::steal(PyContext_CopyCurrent());
  if (!context) return pyffi::fetch();
  static PyObject* const create_future = interned("create_future");
  Ref future = Ref::steal(PyObject_CallMethodNoArgs(loop, create_future));
  if (!future) return pyffi::fetch();
  static PyObject* const add_done_callback = interned("add_done_callback");
  Ref r = Ref::steal(PyObject_CallMethodOneArg(future.get(), add_done_callback, *on_done));
  if (!r) return pyffi::fetch();
  // What ran above may have let the interpreter lock go: exit may have begun meanwhile, and its
  // hook fails only the calls it finds in a table.
  if (exit_begun()) return pyffi::runtime_error(kNoNewWork);
  auto* p = reinterpret_cast<Port*>(port->get());
  if (p->loop == nullptr) return pyffi::runtime_error("the event loop was closed during the call");
  std::uint64_t call = ++p->next_call;
  p->waiting.emplace(call, Waiting{Py_NewRef(future.get()), context.release(), {}});
  calls()[future.get()] = CallKey{p, call};
  return CallTicket{std::move(future), std::move(*port), p->queue, call};
}

void attach_task(const CallTicket& ticket, const std::shared_ptr<runtime::Task>& task) {
  auto* p = reinterpret_cast<Port*>(ticket.port.get());
  if (auto it = p->waiting.find(ticket.call); it != p->waiting.end()) it->second.task = task;
}

void fail_waiting_calls(std::string_view message) {
  std::vector<Ref> live;
  for (auto& [loop, p] : ports()) live.push_back(Ref::borrow(reinterpret_cast<PyObject*>(p)));
  PyObject* setter = PyCFunction_New(&kSetOutcome, nullptr);
  if (setter == nullptr) {
    PyErr_Clear();
    return;
  }
  Ref hold_setter = Ref::steal(setter);
  for (Ref& port : live) {
    auto* p = reinterpret_cast<Port*>(port.get());
    if (p->loop == nullptr || !p->queue || !p->queue->ours()) continue;
    p->queue->close();
    Ref loop = Ref::borrow(p->loop);
    auto waiting = std::exchange(p->waiting, {});
    for (auto& [call, w] : waiting) calls().erase(w.future);
    for (auto& [call, w] : waiting) {
      Ref future = Ref::steal(w.future);
      Ref context = Ref::steal(w.context);
      Ref error = pyffi::make_error(PyExc_RuntimeError, message).exc;
      Ref call_soon = Ref::steal(PyObject_GetAttrString(loop.get(), "call_soon_threadsafe"));
      Ref args = Ref::steal(PyTuple_Pack(3, setter, future.get(), error.get()));
      Ref kwargs = Ref::steal(Py_BuildValue("{s:O}", "context", context.get()));
      // A closed loop cannot take it; its awaiters are gone with it.
      if (!call_soon || !args || !kwargs || !Ref::steal(PyObject_Call(call_soon.get(), args.get(), kwargs.get())))
        PyErr_Clear();
    }
  }
}

}  // namespace dorv_inference::python
