// Template parts of platform/pyffi; included by pyffi.hpp only.
#pragma once

#include <cxxabi.h>

#include <exception>

namespace pyffi {

namespace detail {
// Sets the panic exception for `message`; aborts with "uncaught panic at ffi boundary" if that
// itself fails.
void raise_panic(const char* message) noexcept;
void raise_current_exception() noexcept;  // from inside a catch block
}  // namespace detail

template <class F>
PyObject* guarded(F&& body) noexcept {
  try {
    Result<Ref> r = body();
    if (!r) {
      std::move(r.error()).restore();
      return nullptr;
    }
    return r->release();
  } catch (abi::__forced_unwind&) {
    detail::park_exiting_thread();
  } catch (...) {
    detail::raise_current_exception();
    return nullptr;
  }
}

template <class F>
int guarded_int(F&& body) noexcept {
  try {
    Result<void> r = body();
    if (!r) {
      std::move(r.error()).restore();
      return -1;
    }
    return 0;
  } catch (abi::__forced_unwind&) {
    detail::park_exiting_thread();
  } catch (...) {
    detail::raise_current_exception();
    return -1;
  }
}

template <class T, class F>
Result<std::vector<T>> sequence_arg(PyObject* obj, const char* name, F&& elem) {
  if (PyUnicode_Check(obj)) return Unexpected(with_arg_name(name, make_error(PyExc_TypeError, "Can't extract `str` to `Vec`")));
  if (!is_sequence(obj)) {
    if (PyErr_Occurred()) return Unexpected(with_arg_name(name, Error::fetch()));
    return Unexpected(with_arg_name(name, make_error(PyExc_TypeError, not_instance_message(obj, "Sequence"))));
  }
  std::vector<T> out;
  Py_ssize_t n = PySequence_Size(obj);
  if (n < 0)
    PyErr_Clear();
  else
    out.reserve(static_cast<std::size_t>(n));
  Ref it = Ref::steal(PyObject_GetIter(obj));
  if (!it) return fetch();
  while (true) {
    Ref item = Ref::steal(PyIter_Next(it.get()));
    if (!item) {
      if (PyErr_Occurred()) return fetch();
      break;
    }
    Result<T> v = elem(item.get());
    if (!v) return Unexpected(with_arg_name(name, std::move(v.error())));
    out.push_back(std::move(*v));
  }
  return out;
}

// Fast-call entry of a function or method declared by `Sig` whose body is
// `Result<Ref> Body(PyObject* self, const Slots& slots)`.
template <const Signature& Sig, auto Body>
PyObject* fastcall(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return guarded([&]() -> Result<Ref> {
    Result<Slots> slots = match(Sig, args, nargs, kwnames);
    if (!slots) return Unexpected(std::move(slots.error()));
    return Body(self, *slots);
  });
}

// Entry of a method without parameters: `Result<Ref> Body(PyObject* self)`.
template <auto Body>
PyObject* noargs(PyObject* self, PyObject*) noexcept {
  return guarded([&]() -> Result<Ref> { return Body(self); });
}

// Constructor (tp_new) of a class declared by `Sig`:
// `Result<Ref> Body(PyTypeObject* type, const Slots& slots)`.
template <const Signature& Sig, auto Body>
PyObject* constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&]() -> Result<Ref> {
    Result<Slots> slots = match(Sig, args, kwargs);
    if (!slots) return Unexpected(std::move(slots.error()));
    return Body(type, *slots);
  });
}

// A method-table entry for a method without parameters.
template <auto Body>
inline PyMethodDef noargs_method(const char* name, const char* doc) {
  return PyMethodDef{name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&noargs<Body>)), METH_NOARGS, doc};
}

// A method-table entry for a fast-call function.
template <const Signature& Sig, auto Body>
inline PyMethodDef method(const char* doc, int extra_flags = 0) {
  return PyMethodDef{Sig.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fastcall<Sig, Body>)),
                     METH_FASTCALL | METH_KEYWORDS | extra_flags, doc};
}

}  // namespace pyffi
