// platform/pyffi — the binding layer between CPython and the native components.
//
// Every Python-visible function, method and constructor of the extension is declared once
// (name, text signature, docstring, parameters) and runs through this layer:
//  * arguments are matched by position and keyword with the fixed TypeError texts;
//  * each argument is converted by its kind; a conversion that fails with exactly TypeError is
//    re-raised as "argument '{name}': {message}" (its cause kept); other exceptions pass unchanged;
//  * failures are values: Result<T> holds either the value or the Python exception to raise;
//  * every entry point runs inside a guarded region: a C++ exception escaping a body becomes the
//    panic exception (derived from BaseException); a failure while handling that aborts the process
//    with "uncaught panic at ffi boundary";
//  * class objects and exception classes are created on first use, never at import.
// The interpreter lock is released only inside a WithoutGil scope.
#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pyffi {

// ---------------------------------------------------------------- references

// An owned (strong) reference; null when empty.
class Ref {
 public:
  Ref() = default;
  static Ref steal(PyObject* p) { return Ref(p); }
  static Ref borrow(PyObject* p) {
    Py_XINCREF(p);
    return Ref(p);
  }
  Ref(const Ref& o) : p_(o.p_) { Py_XINCREF(p_); }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }
  PyObject* get() const { return p_; }
  PyObject* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit Ref(PyObject* p) : p_(p) {}
  PyObject* p_ = nullptr;
};

// ---------------------------------------------------------------- errors as values

// A Python exception held as a value (normalised exception instance).
struct Error {
  Ref exc;
  // Takes the currently set Python exception (there must be one).
  static Error fetch();
  // Sets this exception as the current one.
  void restore() &&;
};

template <class T>
using Result = std::expected<T, Error>;
using Unexpected = std::unexpected<Error>;

// New exception of `type` with `message` (a plain str argument).
Error make_error(PyObject* type, std::string_view message);
inline Unexpected fail(PyObject* type, std::string_view message) {
  return Unexpected(make_error(type, message));
}
inline Unexpected type_error(std::string_view m) { return fail(PyExc_TypeError, m); }
inline Unexpected value_error(std::string_view m) { return fail(PyExc_ValueError, m); }
inline Unexpected runtime_error(std::string_view m) { return fail(PyExc_RuntimeError, m); }
// Takes the pending Python exception as a failure.
inline Unexpected fetch() { return Unexpected(Error::fetch()); }

// Thrown inside a body for a broken invariant; the guarded region turns it into the panic exception.
struct Panic {
  std::string message;
};
[[noreturn]] void panic(std::string message);
// The panic exception class (derived from BaseException), created on first use.
PyObject* panic_exception_type();

// "'{}' object is not an instance of '{}'" for `obj` ("'None' is not an instance of '{}'" for None).
std::string not_instance_message(PyObject* obj, std::string_view target);
// Qualified name of the object's type, or "<failed to extract type name>".
std::string type_qualname(PyObject* obj);

// ---------------------------------------------------------------- guarded region

// Runs `body` (returning Result<Ref>) and gives CPython's calling convention: a new reference,
// or null with the exception set. C++ exceptions become the panic exception.
template <class F>
PyObject* guarded(F&& body) noexcept;
// Same for int-returning slots (0 / -1).
template <class F>
int guarded_int(F&& body) noexcept;

// ---------------------------------------------------------------- argument matching

// The static description of one function's parameters.
struct Signature {
  const char* class_name;  // nullptr for module functions
  const char* name;        // Python name; "__new__" for constructors
  std::initializer_list<const char*> params;
  std::size_t required;
  // "{}()" or "{}.{}()".
  std::string full_name() const;
};

// One slot per parameter: a borrowed reference, or null when the caller gave nothing.
using Slots = std::vector<PyObject*>;

// Fast-call form: positional vector plus keyword names (values follow the positionals).
Result<Slots> match(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// Constructor form: argument tuple and keyword dictionary (may be null).
Result<Slots> match(const Signature& sig, PyObject* args, PyObject* kwargs);

// ---------------------------------------------------------------- conversions

// Prefix rule: an exact TypeError becomes "argument '{name}': {message}" with its cause kept.
Error with_arg_name(const char* name, Error err);

// A borrowed UTF-8 view of a str (valid while the object lives). Non-str: TypeError
// (target "str"); lone surrogates: CPython's UnicodeEncodeError.
Result<std::string_view> str_arg(PyObject* obj, const char* name);
// Borrowed contents of a bytes object (or subclass); anything else: TypeError (target "bytes").
Result<std::string_view> bytes_arg(PyObject* obj, const char* name);
// Unsigned 64-bit integer via __index__; OverflowError for negatives and >= 2**64 (no prefix).
Result<std::uint64_t> u64_arg(PyObject* obj, const char* name);
// Signed 64-bit integer via __index__; OverflowError out of range (no prefix).
Result<std::int64_t> i64_arg(PyObject* obj, const char* name);
Result<bool> bool_arg(PyObject* obj, const char* name);
// A file-system path: a str, or an object whose __fspath__ gives a str, as bytes in the file-system
// encoding (undecodable names round-trip). bytes, and path objects giving bytes: TypeError
// (target "str").
Result<std::string> path_arg(PyObject* obj, const char* name);
Result<double> float_arg(PyObject* obj, const char* name);

// Sequence conversion: a str is refused ("Can't extract `str` to `Vec`"), a non-sequence is
// refused (target "Sequence"); each element converted by `elem` (a callable PyObject* -> Result<T>).
// Element errors are prefixed with the argument name like any other TypeError.
bool is_sequence(PyObject* obj);  // list/tuple or isinstance(collections.abc.Sequence)
template <class T, class F>
Result<std::vector<T>> sequence_arg(PyObject* obj, const char* name, F&& elem);

// ---------------------------------------------------------------- results

Ref none();
Ref boolean(bool b);
Result<Ref> str(std::string_view utf8);  // fails (UnicodeDecodeError) only for invalid UTF-8
Result<Ref> bytes(std::string_view data);
Result<Ref> u64(std::uint64_t v);
Result<Ref> i64(std::int64_t v);
Result<Ref> f64(double v);
Result<Ref> str_list(std::span<const std::string> items);

// ---------------------------------------------------------------- modules and classes

// Add-name: append `name` to the module's __all__ (created if missing; TypeError if not a list),
// then set the attribute.
Result<void> add_name(PyObject* module, const char* name, PyObject* value);
// A plain module object created by name (not imported, not in sys.modules).
Result<Ref> new_module(const char* name);
// Adds `sub` to `parent` under the part of its name after the last '.'.
Result<void> add_submodule(PyObject* parent, PyObject* sub);
// Creates a built-in function bound to `module` (its __module__ is the module's name) from `def`
// and adds it under its own __name__. `def` must live for the process (a static).
Result<void> add_function(PyObject* module, PyMethodDef* def);

// A class object created from a type spec on first use and kept for the process.
class LazyType {
 public:
  explicit LazyType(PyType_Spec* spec) : spec_(spec) {}
  // The class object (borrowed), creating it on first call; failure is the creation's exception.
  Result<PyObject*> get();
  // For argument conversion: a creation failure goes to the unraisable hook and becomes a
  // panic "failed to create type object for `{name}`".
  PyTypeObject* get_or_panic(const char* name);

 private:
  PyType_Spec* spec_;
  std::atomic<PyObject*> type_{nullptr};
};

// An exception class (derived from Exception, no docstring) created on first use.
class LazyException {
 public:
  // qualified_name such as "_dorv_agent.PyDataError".
  explicit LazyException(const char* qualified_name, PyObject** base = &PyExc_Exception)
      : name_(qualified_name), base_(base) {}
  Result<PyObject*> get();
  // An instance of this exception with `message`; a creation failure is returned instead.
  Error make(std::string_view message);

 private:
  const char* name_;
  PyObject** base_;
  std::atomic<PyObject*> type_{nullptr};
};

// Instance check against a lazily created class; TypeError naming `target` when it fails.
Result<PyObject*> expect_instance(PyObject* obj, LazyType& type, const char* target, const char* arg_name);

// ---------------------------------------------------------------- waiting without the lock

// Releases the interpreter lock for its lifetime (the calling thread must hold it): for waits on
// the operating system, which must touch no Python object meanwhile.
class WithoutGil {
 public:
  WithoutGil() : state_(PyEval_SaveThread()) {}
  WithoutGil(const WithoutGil&) = delete;
  WithoutGil& operator=(const WithoutGil&) = delete;
  ~WithoutGil() { PyEval_RestoreThread(state_); }
  // Takes the lock back for a moment to run Python's signal handlers; true when one raised (a
  // KeyboardInterrupt, say), whose exception is pending once the scope ends.
  bool signal_raised() {
    PyEval_RestoreThread(state_);
    bool raised = PyErr_CheckSignals() < 0;
    state_ = PyEval_SaveThread();
    return raised;
  }

 private:
  PyThreadState* state_;
};

// ---------------------------------------------------------------- access counter

// Shared/exclusive access held with an object; conflicting calls fail at once.
class AccessFlag {
 public:
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& o) noexcept : flag_(std::exchange(o.flag_, nullptr)), exclusive_(o.exclusive_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard();

   private:
    friend class AccessFlag;
    Guard(AccessFlag* f, bool ex) : flag_(f), exclusive_(ex) {}
    AccessFlag* flag_ = nullptr;
    bool exclusive_ = false;
  };
  // RuntimeError "Already mutably borrowed" while an exclusive call runs.
  Result<Guard> shared();
  // RuntimeError "Already borrowed" while any call runs.
  Result<Guard> exclusive();
  std::int64_t value() const { return v_.load(); }

 private:
  std::atomic<std::int64_t> v_{0};
};

}  // namespace pyffi

#include "platform/pyffi/pyffi_inl.hpp"
