// Modules, the add-name procedure, lazily created classes and exception classes, access flags.
#include <fmt/format.h>

#include "platform/pyffi/pyffi.hpp"

namespace pyffi {

// Changes happen in this order: __all__ is read or created, the name is appended, then the
// attribute is set. A non-list __all__ fails with TypeError before anything is changed. Names are
// not de-duplicated, so adding the same name twice lists it twice.
Result<void> add_name(PyObject* module, const char* name, PyObject* value) {
  Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    // Only a missing attribute leads to a fresh empty list, which is attached to the module at
    // once; any other lookup failure is returned.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return fetch();
    PyErr_Clear();
    all = Ref::steal(PyList_New(0));
    if (!all) return fetch();
    if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) return fetch();
  } else if (!PyList_Check(all.get())) {
    return type_error(not_instance_message(all.get(), "list"));
  }
  Ref text = Ref::steal(PyUnicode_FromString(name));
  if (!text) return fetch();
  if (PyList_Append(all.get(), text.get()) < 0) {
    // An append failure is not returned: it is cleared and thrown as a Panic, which reaches Python
    // as the panic exception.
    PyErr_Clear();
    panic("could not append __name__ to __all__");
  }
  if (PyObject_SetAttrString(module, name, value) < 0) return fetch();
  return {};
}

Result<Ref> new_module(const char* name) {
  PyObject* m = PyModule_New(name);
  if (m == nullptr) return fetch();
  return Ref::steal(m);
}

Result<void> add_submodule(PyObject* parent, PyObject* sub) {
  Ref name = Ref::steal(PyModule_GetNameObject(sub));
  if (!name) return fetch();
  if (!PyUnicode_Check(name.get())) return type_error(not_instance_message(name.get(), "str"));
  const char* full = PyUnicode_AsUTF8(name.get());
  if (full == nullptr) return fetch();
  std::string_view v(full);
  // "pkg.sub.child" gives "child"; a name with no dot is used whole.
  std::string bare(v.substr(v.rfind('.') == std::string_view::npos ? 0 : v.rfind('.') + 1));
  return add_name(parent, bare.c_str(), sub);
}

Result<void> add_exception(PyObject* module, const char* name, LazyException& exception) {
  Result<PyObject*> type = exception.get();
  if (!type) return Unexpected(std::move(type.error()));
  return add_name(module, name, *type);
}

Result<void> add_function(PyObject* module, PyMethodDef* def) {
  Ref modname = Ref::steal(PyModule_GetNameObject(module));
  if (!modname) return fetch();
  // The module becomes the function's self and its name becomes the function's __module__.
  Ref fn = Ref::steal(PyCMethod_New(def, module, modname.get(), nullptr));
  if (!fn) return fetch();
  Ref name = Ref::steal(PyObject_GetAttrString(fn.get(), "__name__"));
  if (!name) return fetch();
  if (!PyUnicode_Check(name.get())) return type_error(not_instance_message(name.get(), "str"));
  const char* s = PyUnicode_AsUTF8(name.get());
  if (s == nullptr) return fetch();
  return add_name(module, s, fn.get());
}

namespace {
// Keeps the first object created into `slot` for the life of the process (a racing second one is
// released); `create` gives a new reference or null with an exception set.
template <class Create>
Result<PyObject*> create_once(std::atomic<PyObject*>& slot, Create&& create) {
  // Fast path: the acquire load pairs with the exchange below, so a published object is seen fully
  // made.
  if (PyObject* t = slot.load(std::memory_order_acquire)) return t;
  PyObject* t = create();
  if (t == nullptr) return fetch();
  PyObject* expected = nullptr;
  // On failure `expected` is loaded with the winner's object, so this thread's object is dropped
  // and the winner's is returned. The kept reference is never released.
  if (!slot.compare_exchange_strong(expected, t)) {
    Py_DECREF(t);
    return expected;
  }
  return t;
}
}  // namespace

Result<PyObject*> LazyType::get() {
  return create_once(type_, [this] { return PyType_FromSpec(spec_); });
}

PyTypeObject* LazyType::get_or_panic(const char* name) {
  Result<PyObject*> t = get();
  if (!t) {
    // The error is set again so that the unraisable hook can report and clear it before the panic
    // is thrown.
    std::move(t.error()).restore();
    PyErr_WriteUnraisable(nullptr);
    panic(fmt::format("failed to create type object for `{}`", name));
  }
  return reinterpret_cast<PyTypeObject*>(*t);
}

Result<PyObject*> LazyException::get() {
  // `base_` is dereferenced only here, at creation, so the base class pointer is read when it is
  // first needed.
  return create_once(type_, [this] { return PyErr_NewException(name_, *base_, nullptr); });
}

Error LazyException::make(std::string_view message) {
  Result<PyObject*> t = get();
  // A class-creation failure is returned as the Error itself, in place of an instance.
  if (!t) return std::move(t.error());
  return make_error(*t, message);
}

Result<PyObject*> expect_instance(PyObject* obj, LazyType& type, const char* target, const char* arg_name) {
  PyTypeObject* t = type.get_or_panic(target);
  if (!PyObject_TypeCheck(obj, t))
    return Unexpected(with_arg_name(arg_name, make_error(PyExc_TypeError, not_instance_message(obj, target))));
  return obj;
}

AccessFlag::Guard::~Guard() {
  // A moved-from Guard has a null flag and releases nothing.
  if (flag_ == nullptr) return;
  if (exclusive_)
    flag_->v_.store(0);
  else
    flag_->v_.fetch_sub(1);
}

Result<AccessFlag::Guard> AccessFlag::shared() {
  // v_ is 0 when free, -1 while an exclusive call runs, and otherwise the count of shared calls.
  // On failure compare_exchange_weak reloads `cur`, so the loop retries with the fresh value, for
  // example going from 2 to 3.
  std::int64_t cur = v_.load();
  while (true) {
    if (cur == -1) return runtime_error("Already mutably borrowed");
    if (v_.compare_exchange_weak(cur, cur + 1)) return Guard(this, false);
  }
}

Result<AccessFlag::Guard> AccessFlag::exclusive() {
  std::int64_t expected = 0;
  // Succeeds only from 0 to -1; any shared or exclusive holder makes it fail.
  if (!v_.compare_exchange_strong(expected, -1)) return runtime_error("Already borrowed");
  return Guard(this, true);
}

}  // namespace pyffi
