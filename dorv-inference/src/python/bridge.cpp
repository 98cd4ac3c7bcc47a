/*
 * begin_call refuses new work once exit has begun. Otherwise it finds the running asyncio loop and
 * opens a call ticket on it. The PyBridgePanic exception class is created lazily and exposed
 * through bridge_panic_class.
 */
#include "dorv-inference/src/python/bridge.hpp"

#include "dorv-inference/src/python/exit_gate.hpp"

namespace dorv_inference::python {
namespace {

pyffi::LazyException g_panic("_dorv_agent.PyBridgePanic");

// asyncio's get_running_loop, looked up at the first call and kept for the process.
pyffi::Result<pyffi::Ref> running_loop() {
  // The function is cached for the life of the process and its reference is never released. If the
  // import or attribute lookup fails, the cache stays null and the next call tries again.
  static PyObject* get_running_loop = nullptr;
  if (get_running_loop == nullptr) {
    pyffi::Ref asyncio = pyffi::Ref::steal(PyImport_ImportModule("asyncio"));
    if (!asyncio) return pyffi::fetch();
    get_running_loop = PyObject_GetAttrString(asyncio.get(), "get_running_loop");
    if (get_running_loop == nullptr) return pyffi::fetch();
  }
  // asyncio.get_running_loop raises RuntimeError when no loop is running, so begin_call fails with
  // that error outside a coroutine.
  pyffi::Ref loop = pyffi::Ref::steal(PyObject_CallNoArgs(get_running_loop));
  if (!loop) return pyffi::fetch();
  return loop;
}

}  // namespace

pyffi::Result<PyObject*> bridge_panic_class() { return g_panic.get(); }

pyffi::Result<CallTicket> begin_call() {
  if (exit_begun()) return pyffi::runtime_error(kNoNewWork);
  auto loop = running_loop();
  if (!loop) return pyffi::Unexpected(std::move(loop.error()));
  return open_call(loop->get());
}

}  // namespace dorv_inference::python
