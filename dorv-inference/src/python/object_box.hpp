// The classes of the inference submodule lay their instances out by hand: the object header, then
// the native state (a "box" struct). What every one of them needs: the dealloc slot that destroys
// the box and frees the object, and a shorthand for taking a Result's value or returning its error.
#pragma once

#include <utility>

#include "platform/pyffi/pyffi.hpp"

namespace dorv_inference::python {

// The dealloc slot of a class whose instances are `Box`es.
template <class Box>
void dealloc(PyObject* self) noexcept {
  PyTypeObject* type = Py_TYPE(self);
  reinterpret_cast<Box*>(self)->~Box();
  type->tp_free(self);
  Py_DECREF(type);
}

}  // namespace dorv_inference::python

// Declares `var` as the Result `expr`; returns its error (as pyffi::Unexpected) when it failed.
#define TRY_ASSIGN(var, expr) \
  auto var = (expr);          \
  if (!var) return ::pyffi::Unexpected(std::move(var.error()))
