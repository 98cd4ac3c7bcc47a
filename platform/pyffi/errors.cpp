// Python exceptions as values, the panic exception and the guarded region's failure path.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "platform/pyffi/pyffi.hpp"

namespace pyffi {

// Takes the pending exception out of the interpreter, so none is left set afterwards. PyErr_Fetch
// hands over three new references: type and traceback are released here and the value is stolen
// into the Error.
Error Error::fetch() {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  if (type == nullptr) {
    // No exception pending: a caller broke the contract; report it rather than crash.
    Py_XDECREF(value);
    Py_XDECREF(tb);
    return make_error(PyExc_SystemError, "error return without exception set");
  }
  // Normalising makes `value` an exception instance. Storing the traceback on it lets restore()
  // read it back, since the Error keeps only the instance.
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb != nullptr && value != nullptr) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  return Error{Ref::steal(value)};
}

// Consumes the Error. An empty one, such as a moved-from Error, sets SystemError instead so that a
// null return still has an exception. PyErr_Restore steals all three arguments, so the type gets
// its own reference and the traceback from PyException_GetTraceback is a new one.
void Error::restore() && {
  PyObject* value = exc.release();
  if (value == nullptr) {
    PyErr_SetString(PyExc_SystemError, "empty exception value");
    return;
  }
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(value));
  Py_INCREF(type);
  PyErr_Restore(type, value, PyException_GetTraceback(value));
}

// "replace" turns invalid UTF-8 into U+FFFD rather than failing. If decoding or calling the type
// fails, that failure is returned as the Error.
Error make_error(PyObject* type, std::string_view message) {
  Ref text = Ref::steal(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (!text) return Error::fetch();
  Ref exc = Ref::steal(PyObject_CallOneArg(type, text.get()));
  if (!exc) return Error::fetch();
  return Error{std::move(exc)};
}

void panic(std::string message) { throw Panic{std::move(message)}; }

// Cached after the first success; a failed creation returns null with the exception set and is
// tried again on the next call. Deriving from BaseException keeps `except Exception` from catching
// it.
PyObject* panic_exception_type() {
  static std::atomic<PyObject*> type{nullptr};
  PyObject* t = type.load();
  if (t == nullptr) {
    t = PyErr_NewExceptionWithDoc("_dorv_agent.PanicException",
                                  "An internal failure of the native module.", PyExc_BaseException, nullptr);
    if (t != nullptr) type.store(t);
  }
  return t;
}

namespace detail {

[[noreturn]] static void abort_at_boundary() {
  std::fputs("uncaught panic at ffi boundary\n", stderr);
  std::abort();
}

// Any failure while building the panic exception aborts the process, so this never returns with no
// exception set.
void raise_panic(const char* message) noexcept {
  try {
    PyObject* type = panic_exception_type();
    if (type == nullptr) abort_at_boundary();
    Ref text = Ref::steal(PyUnicode_DecodeUTF8(message, static_cast<Py_ssize_t>(std::strlen(message)), "replace"));
    if (!text) abort_at_boundary();
    PyErr_SetObject(type, text.get());
  } catch (...) {
    abort_at_boundary();
  }
}

// Must run inside a catch handler, because the bare `throw;` rethrows the exception being handled.
// A Panic gives its message, a std::exception its what(), and anything else a fixed text.
void raise_current_exception() noexcept {
  try {
    throw;
  } catch (const Panic& p) {
    raise_panic(p.message.c_str());
  } catch (const std::exception& e) {
    raise_panic(e.what());
  } catch (...) {
    raise_panic("internal failure in native code");
  }
}

}  // namespace detail
}  // namespace pyffi
