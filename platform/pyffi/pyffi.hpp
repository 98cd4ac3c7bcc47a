// platform/pyffi — the binding layer between CPython and the native components.
//
// How to declare
// --------------
// A function, method or constructor is declared once: its text signature (the first line of its
// documentation, where the parameter names, their count and their defaults are read, at compile
// time) and a C++ body whose parameter types choose the converters. The docstring follows.
//
//   Result<Ref> root(std::string_view kind, std::span<const std::uint8_t> material, std::uint64_t seq);
//   PyMethodDef kFunctions[] = {
//       pyffi::function<"root(kind, material, seq)", root>("Address ... by its bytes."),
//   };  // installer: pyffi::add_function(module, &def) for each
//
// A class over a native value T: one accessor holding a function-local static pyffi::Class<T>.
//
//   Result<Counter> make(std::string_view label, std::uint64_t start);           // constructor
//   Result<Ref> add(pyffi::Exclusive<Counter> c, std::uint64_t n);               // method
//   Result<Ref> peek(pyffi::Shared<Counter> c);                                  // method
//   Result<Ref> label(const Counter& c);                      // method or property, no access
//   Result<Ref> fresh(std::string_view label);                                   // static method
//   pyffi::Class<Counter>& counter_class() {
//     static pyffi::Class<Counter> cls({
//         .name = "builtins.Counter",
//         .constructor = pyffi::constructor<"Counter(label, start=0)", make>("Docstring."),
//         .items = {pyffi::method<"Counter", "add($self, n)", add>("Docstring."),
//                   pyffi::method<"Counter", "peek($self)", peek>(),
//                   pyffi::method<"Counter", "fresh(label)", fresh>()},
//         .properties = {pyffi::property<label>("label", "Docstring.")},
//         .flags = Py_TPFLAGS_IMMUTABLETYPE,       // added to Py_TPFLAGS_DEFAULT
//         .slots = {pyffi::repr<label>()},
//     });
//     return cls;
//   }
//   // counter_class().wrap(value) makes an instance; pyffi::add_class(module, "Counter", counter_class()).
// A class without a constructor gets `.doc` and cannot be instantiated from Python; a value made
// by its default constructor in place: pyffi::default_constructor<T, "Name()">("Docstring.").
// Exceptions: a pyffi::LazyException, added by pyffi::add_exception(module, "Name", exception).
//
// Text signatures: "name(a, b=None)" for functions and static methods, "name($self, a)" for
// methods, "name($cls, a)" for class methods, "Class(a, b=\"{}\")" for constructors. A default is
// None, True, False, an integer or a quoted text; an absent argument takes it and is converted
// as if given. Methods without parameters take no arguments (METH_NOARGS).
//
// Parameter types and their converters (the TypeError texts are those described below):
//   std::string_view                 str, UTF-8, borrowed for the call
//   std::span<const std::uint8_t>    bytes or a subclass, borrowed
//   integer types (not bool)         int via __index__; 64-bit: CPython's OverflowError texts;
//                                    narrower: "out of range integral type conversion attempted"
//   bool / double                    True or False only / float or __float__
//   std::filesystem::path            str or os.PathLike giving str, file-system encoding
//   pyffi::PathText                  str only, naming a path
//                                    (both path kinds refuse a NUL: ValueError "embedded null byte")
//   std::optional<T>                 None (or a None default) gives nullopt, else T's converter
//   std::vector<T>                   a sequence (not str), each element by T's converter
//   pyffi::DictItems<K, V>           a dict's items in order, keys and values by their converters
//   PyObject* / pyffi::Ref           any object, borrowed / as a new reference
// Another type: specialise pyffi::Converter<T> with `static Result<T> convert(PyObject*, const
// char* name)`.
// Receivers (the first parameter of a $self method): const T& or T& (no access), Shared<T> or
// Exclusive<T> (the object's access state, taken before any argument is converted), PyObject*.
// A $cls method takes PyTypeObject*. A body returns Result<Ref> (a constructor: Result<T>).
//
// Items declared in several files (Session) are put in the class's fixed order by pyffi::in_order.
// The lower layer (Signature, match, the *_arg converters, fastcall/constructor/method<Sig, Body>)
// stays available for hand-written bindings.
//
// What the layer guarantees
// -------------------------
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

// Whether interpreter finalization has begun: from then on CPython ends a thread other than the
// finalizing one with pthread_exit when it asks for the interpreter lock back.
inline bool interpreter_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing() != 0;
#else
  return _Py_IsFinalizing() != 0;
#endif
}

// Whether the calling thread holds the interpreter lock, judged by its own thread state (not by
// PyGILState_Check, which answers yes on every thread once a subinterpreter has existed).
inline bool holds_interpreter_lock() {
  PyThreadState* mine = PyGILState_GetThisThreadState();
#if PY_VERSION_HEX >= 0x030D0000
  return mine != nullptr && mine == PyThreadState_GetUnchecked();
#else
  return mine != nullptr && mine == _PyThreadState_UncheckedGet();
#endif
}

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
  // Once finalization has begun, a thread without the interpreter lock (a daemon thread ended by
  // pthread_exit, its frames unwinding) leaves the reference to the exiting process.
  ~Ref() {
    if (p_ != nullptr && (!interpreter_finalizing() || holds_interpreter_lock())) Py_DECREF(p_);
  }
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

// The matcher's description of one function's parameters.
struct Params {
  const char* class_name;     // nullptr for module functions
  const char* name;           // Python name; "__new__" for constructors
  const char* const* params;  // `count` names in signature order
  std::size_t count;
  std::size_t required;       // leading parameters that must be given
  // "{}()" or "{}.{}()".
  std::string full_name() const;
};

// The same description written out by hand (the declarations of pyffi::function and friends
// read it from the text signature instead).
struct Signature {
  const char* class_name;  // nullptr for module functions
  const char* name;        // Python name; "__new__" for constructors
  std::initializer_list<const char*> params;
  std::size_t required;
  Params view() const { return Params{class_name, name, params.begin(), params.size(), required}; }
  // "{}()" or "{}.{}()".
  std::string full_name() const { return view().full_name(); }
};

// One slot per parameter: a borrowed reference, or null when the caller gave nothing.
using Slots = std::vector<PyObject*>;

// Fast-call form: positional vector plus keyword names (values follow the positionals).
Result<Slots> match(const Params& params, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// Constructor form: argument tuple and keyword dictionary (may be null).
Result<Slots> match(const Params& params, PyObject* args, PyObject* kwargs);
inline Result<Slots> match(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return match(sig.view(), args, nargs, kwnames);
}
inline Result<Slots> match(const Signature& sig, PyObject* args, PyObject* kwargs) {
  return match(sig.view(), args, kwargs);
}

// ---------------------------------------------------------------- conversions

// Prefix rule: an exact TypeError becomes "argument '{name}': {message}" with its cause kept.
Error with_arg_name(const char* name, Error err);
// The refusal of a value of the wrong type: TypeError "argument '{name}': " + the conversion
// message for `target` (no prefix when `name` is null).
Unexpected wrong_type(PyObject* obj, const char* name, std::string_view target);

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
// (target "str"); a NUL byte in the path: ValueError "embedded null byte" (as Python's open()).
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

// Adds the exception class (created on first use) under `name`.
class LazyException;
Result<void> add_exception(PyObject* module, const char* name, LazyException& exception);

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

namespace detail {
// A thread that finalization ends (pthread_exit, unwinding through our frames) is parked for the
// rest of the process instead: it holds no interpreter lock and the process is ending.
[[noreturn]] void park_exiting_thread() noexcept;
// Takes the interpreter lock back; a thread that finalization ends there is parked.
void restore_thread(PyThreadState* state) noexcept;
// Whether the calling thread, holding the interpreter lock, is the main thread.
bool on_main_thread() noexcept;
}  // namespace detail

// Releases the interpreter lock for its lifetime (the calling thread must hold it): for waits on
// the operating system, which must touch no Python object meanwhile.
class WithoutGil {
 public:
  WithoutGil() : main_thread_(detail::on_main_thread()), state_(PyEval_SaveThread()) {}
  WithoutGil(const WithoutGil&) = delete;
  WithoutGil& operator=(const WithoutGil&) = delete;
  ~WithoutGil() { detail::restore_thread(state_); }
  // Takes the lock back for a moment to run Python's signal handlers; true when one raised (a
  // KeyboardInterrupt, say), whose exception is pending once the scope ends. Python runs them on
  // the main thread only: another thread does not take the lock for nothing (and is not ended by
  // finalization while it waits).
  bool signal_raised() {
    if (!main_thread_) return false;
    detail::restore_thread(state_);
    bool raised = PyErr_CheckSignals() < 0;
    state_ = PyEval_SaveThread();
    return raised;
  }
  // Whether taking the lock back would end this thread: finalization has begun and this is not the
  // main thread, which finalizes. Asked without the lock.
  bool ended_on_taking_the_lock_back() const { return !main_thread_ && interpreter_finalizing(); }

 private:
  bool main_thread_;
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
#include "platform/pyffi/text_signature.hpp"
#include "platform/pyffi/converters.hpp"
#include "platform/pyffi/classes.hpp"
#include "platform/pyffi/declare.hpp"
