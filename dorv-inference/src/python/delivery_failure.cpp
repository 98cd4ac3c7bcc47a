#include "dorv-inference/src/python/delivery_failure.hpp"

#include <utility>

namespace dorv_inference::python {
namespace {

bool is_exception(const pyffi::Error& e) { return PyErr_GivenExceptionMatches(e.exc.get(), PyExc_Exception) != 0; }

}  // namespace

pyffi::Result<void> report_delivery_failure(PyObject* loop, PyObject* future, pyffi::Error error) {
  if (!is_exception(error)) return pyffi::Unexpected(std::move(error));
  pyffi::Ref context = pyffi::Ref::steal(Py_BuildValue("{s:s,s:O,s:O}", "message", kDeliveryFailed, "exception",
                                                       error.exc.get(), "future", future));
  pyffi::Ref r;
  if (context) r = pyffi::Ref::steal(PyObject_CallMethod(loop, "call_exception_handler", "O", context.get()));
  if (r) return {};
  pyffi::Error failure = pyffi::Error::fetch();
  if (!is_exception(failure)) return pyffi::Unexpected(std::move(failure));
  // Nobody can take it: it is printed as Python prints an exception that cannot be raised, with
  // the one it was reporting as its context.
  if (failure.exc.get() != error.exc.get()) PyException_SetContext(failure.exc.get(), error.exc.release());
  std::move(failure).restore();
  PyErr_WriteUnraisable(future);
  return {};
}

}  // namespace dorv_inference::python
