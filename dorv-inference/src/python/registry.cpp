// BackendRegistry: an ordered list of backends behind an asynchronous mutex whose waiters are
// served in the order in which they began to wait. Every operation is a task that takes the
// mutex, reads or appends, and releases it without waiting for anything in between. A forked
// child's first call gives the registry a fresh mutex (RegistryState::adopt).
#include <deque>
#include <mutex>

#include "dorv-inference/src/python/backends.hpp"
#include "dorv-inference/src/python/bridge.hpp"
#include "dorv-inference/src/python/fork_generation.hpp"
#include "dorv-inference/src/python/object_box.hpp"

namespace dorv_inference::python {
namespace {

using pyffi::Ref;
using pyffi::Result;
using pyffi::Slots;
using pyffi::Unexpected;

class AsyncMutex {
 public:
  // Takes the mutex for `task`; a cancelled wait does not take it (and passes it on if it had
  // just been handed over).
  asio::awaitable<void> lock(runtime::Task& task) {
    auto w = std::make_shared<Waiter>(Waiter{task.shared_from_this(), false});
    {
      std::lock_guard l(mutex_);
      if (!locked_ && waiters_.empty()) {
        locked_ = true;
        co_return;
      }
      waiters_.push_back(w);
    }
    bool cancelled = false;
    try {
      while (true) {
        {
          std::lock_guard l(mutex_);
          if (w->granted) break;
        }
        co_await task.wait_until(runtime::Clock::time_point::max());
      }
    } catch (const runtime::Cancelled&) {
      cancelled = true;
    }
    if (cancelled) {
      {
        std::lock_guard l(mutex_);
        if (!w->granted) {
          std::erase(waiters_, w);
          throw runtime::Cancelled{};
        }
      }
      unlock();
      throw runtime::Cancelled{};
    }
  }

  void unlock() {
    std::lock_guard l(mutex_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    std::shared_ptr<Waiter> next = waiters_.front();
    waiters_.pop_front();
    next->granted = true;
    next->task->notify();
  }

 private:
  struct Waiter {
    std::shared_ptr<runtime::Task> task;
    bool granted;
  };
  std::mutex mutex_;
  bool locked_ = false;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

struct RegistryState {
  std::unique_ptr<AsyncMutex> mutex = std::make_unique<AsyncMutex>();
  std::uint64_t generation = fork_generation();
  std::vector<local::Backend> entries;

  // In a forked child, on the calling thread before any of the child's tasks runs: a parent task
  // may have held the mutex or waited for it at the fork, and none of them runs here. The child
  // starts from a fresh mutex; the inherited one, whose native lock a parent worker may have
  // held, is left as it is.
  void adopt() {
    if (generation == fork_generation()) return;
    (void)mutex.release();
    mutex = std::make_unique<AsyncMutex>();
    generation = fork_generation();
  }
};

struct RegistryBox {
  PyObject_HEAD
  std::shared_ptr<RegistryState> state;
};

std::shared_ptr<RegistryState> state_of(PyObject* self) { return reinterpret_cast<RegistryBox*>(self)->state; }

const pyffi::Signature kNew{"BackendRegistry", "__new__", {}, 0};
Result<Ref> registry_new(PyTypeObject* type, const Slots&) {
  Ref obj = Ref::steal(type->tp_alloc(type, 0));
  if (!obj) return pyffi::fetch();
  new (&reinterpret_cast<RegistryBox*>(obj.get())->state) std::shared_ptr<RegistryState>(std::make_shared<RegistryState>());
  return obj;
}

// Runs `op(entries)` under the mutex as an awaitable call; `convert` makes its Python value.
template <class T, class Op, class Convert>
Result<Ref> locked_call(PyObject* self, Op op, Convert convert) {
  std::shared_ptr<RegistryState> state = state_of(self);
  state->adopt();
  return start_awaitable<T>(
      [state, op = std::move(op)](runtime::Task& task) mutable -> asio::awaitable<T> {
        AsyncMutex& mutex = *state->mutex;
        co_await mutex.lock(task);
        T out = op(state->entries);
        mutex.unlock();
        co_return out;
      },
      std::move(convert));
}

template <bool Ollama>
Result<Ref> register_backend(PyObject* self, const Slots& s) {
  auto record = backend_record(s[0], Ollama, "backend");
  if (!record) return Unexpected(std::move(record.error()));
  return locked_call<bool>(
      self, [record = std::move(*record)](std::vector<local::Backend>& entries) { entries.push_back(record); return true; },
      [](bool) -> Result<Ref> { return pyffi::none(); });
}
const pyffi::Signature kRegisterOllama{"BackendRegistry", "register_ollama", {"backend"}, 1};
const pyffi::Signature kRegisterVllm{"BackendRegistry", "register_vllm", {"backend"}, 1};

Result<Ref> names(PyObject* self) {
  using Names = std::vector<std::string>;
  return locked_call<Names>(
      self,
      [](std::vector<local::Backend>& entries) {
        Names out;
        for (const local::Backend& b : entries) out.emplace_back(b->name());
        return out;
      },
      [](Names n) { return pyffi::str_list(n); });
}

Result<Ref> len(PyObject* self) {
  return locked_call<std::uint64_t>(
      self, [](std::vector<local::Backend>& entries) { return std::uint64_t{entries.size()}; },
      [](std::uint64_t n) { return pyffi::u64(n); });
}

PyMethodDef kMethods[] = {
    pyffi::method<kRegisterOllama, register_backend<true>>(
        "register_ollama($self, backend)\n--\n\nRegister a `LocalOllamaBackend`."),
    pyffi::method<kRegisterVllm, register_backend<false>>(
        "register_vllm($self, backend)\n--\n\nRegister a `LocalVllmBackend`."),
    pyffi::noargs_method<names>("names", "names($self)\n--\n\nBackend names in registration order. Awaitable."),
    pyffi::noargs_method<len>("len", "len($self)\n--\n\nBackend count. Awaitable."),
    {nullptr, nullptr, 0, nullptr},
};
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("BackendRegistry()\n--\n\nRegistry of inference backends; pick by tier.")},
    {Py_tp_new, reinterpret_cast<void*>(&pyffi::constructor<kNew, registry_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<RegistryBox>)},
    {Py_tp_methods, kMethods},
    {0, nullptr},
};
PyType_Spec kSpec = {"dorv_agent._dorv_agent.inference.BackendRegistry", sizeof(RegistryBox), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};
pyffi::LazyType g_registry(&kSpec);

}  // namespace

Result<PyObject*> registry_type() { return g_registry.get(); }

}  // namespace dorv_inference::python
