/*
 * Keeps the bridge's exit flag: the atexit hook sets it and fails every waiting call, and
 * exit_begun also reports a finalizing interpreter, so a hook that never ran still closes the
 * gate.
 */
#include "dorv-inference/src/python/exit_gate.hpp"

#include "dorv-inference/src/python/loop_port.hpp"

namespace dorv_inference::python {
namespace {

bool g_exit_begun = false;  // read and written holding the interpreter lock

PyObject* close_gate(PyObject*, PyObject*) noexcept {
  // Set first, so a call started while waiting calls are being failed is refused.
  g_exit_begun = true;
  fail_waiting_calls(kNotDelivered);
  Py_RETURN_NONE;
}
PyMethodDef kCloseGate{"_close_native_runtime_gate", &close_gate, METH_NOARGS, nullptr};

}  // namespace

bool exit_begun() { return g_exit_begun || pyffi::interpreter_finalizing(); }

pyffi::Result<void> register_exit_hook() {
  pyffi::Ref atexit = pyffi::Ref::steal(PyImport_ImportModule("atexit"));
  if (!atexit) return pyffi::fetch();
  pyffi::Ref fn = pyffi::Ref::steal(PyCFunction_New(&kCloseGate, nullptr));
  if (!fn) return pyffi::fetch();
  pyffi::Ref r = pyffi::Ref::steal(PyObject_CallMethod(atexit.get(), "register", "O", fn.get()));
  if (!r) return pyffi::fetch();
  return {};
}

}  // namespace dorv_inference::python
