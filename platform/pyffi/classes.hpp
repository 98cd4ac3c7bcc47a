// Python classes over native values: one object layout, one class declaration (see the note in
// pyffi.hpp). Included by pyffi.hpp only.
#pragma once

#include <memory>
#include <initializer_list>
#include <new>
#include <span>
#include <string_view>
#include <vector>

namespace pyffi {

// The layout of every instance: the object header, the access state of the shared/exclusive
// rule, and the native value.
template <class T>
struct Object {
  PyObject_HEAD
  AccessFlag access;
  T value;

  static Object* of(PyObject* self) { return reinterpret_cast<Object*>(self); }
};

// Receivers of a method body, by its first parameter's type:
//   const T& / T&    the value, without access (for values that never change, or guard themselves);
//   Shared<T>        the value under shared access;
//   Exclusive<T>     the value under exclusive access;
//   PyObject*        the object itself.
// Access is taken before any argument is converted and released when the body returns.
template <class T>
class Shared {
 public:
  explicit Shared(const T& v) : v_(&v) {}
  const T& operator*() const { return *v_; }
  const T* operator->() const { return v_; }

 private:
  const T* v_;
};

template <class T>
class Exclusive {
 public:
  explicit Exclusive(T& v) : v_(&v) {}
  T& operator*() const { return *v_; }
  T* operator->() const { return v_; }

 private:
  T* v_;
};

// A constructor entry: the text signature's first line for the class's documentation and the
// tp_new function (made by pyffi::constructor).
struct Constructor {
  newfunc tp_new = nullptr;
  const char* doc = nullptr;  // the whole documentation text: signature, "--" line, docstring
};

// Everything that describes one class. `name` is the name given to CPython ("builtins.Session",
// "dorv_agent._dorv_agent.tools.Hit"); `doc` is used only by classes without a constructor (they
// cannot be instantiated from Python); `flags` are added to Py_TPFLAGS_DEFAULT; `slots` are extra
// type slots such as pyffi::repr<...>().
struct ClassSpec {
  const char* name = nullptr;
  const char* doc = nullptr;
  Constructor constructor;
  std::vector<PyMethodDef> items;
  std::vector<PyGetSetDef> properties;
  unsigned long flags = 0;
  std::vector<PyType_Slot> slots;
};

// One Python class over values of T, its class object created on first use. Declare it as a
// function-local static in the class's accessor, so its items are read when it is first used.
template <class T>
class Class {
 public:
  explicit Class(ClassSpec spec);
  Class(const Class&) = delete;
  Class& operator=(const Class&) = delete;

  // The class object (borrowed), created on first call.
  Result<PyObject*> type() { return lazy_.get(); }
  // A new instance holding `value`.
  Result<Ref> wrap(T value);
  // The value of an instance of this class.
  static T& of(PyObject* self) { return Object<T>::of(self)->value; }
  // Whether `obj` is an instance (the class is created if needed; a failure is a panic).
  bool is_instance(PyObject* obj) { return PyObject_TypeCheck(obj, lazy_.get_or_panic(short_name())); }
  // The class's name without its module ("Session").
  const char* short_name() const {
    std::string_view n(spec_.name);
    return spec_.name + (n.rfind('.') == std::string_view::npos ? 0 : n.rfind('.') + 1);
  }

  // Allocates an instance of `type` (this class or a subclass) holding `value`.
  static Result<Ref> make(PyTypeObject* type, T&& value);
  static Result<Ref> make_default(PyTypeObject* type);

 private:
  static void dealloc(PyObject* self);

  ClassSpec spec_;
  std::vector<PyType_Slot> all_slots_;
  PyType_Spec type_spec_{};
  LazyType lazy_{&type_spec_};
};

// Adds the class object (created on first use) under `name`.
template <class T>
Result<void> add_class(PyObject* module, const char* name, Class<T>& cls) {
  Result<PyObject*> type = cls.type();
  if (!type) return Unexpected(std::move(type.error()));
  return add_name(module, name, *type);
}

// The items of a class declared in several places, put in the class's fixed order: every name of
// `order` that some group declares, in that order. An item whose name is not in `order` is a panic.
std::vector<PyMethodDef> in_order(std::span<const std::string_view> order,
                                  std::initializer_list<std::span<const PyMethodDef>> groups);

// ------------------------------------------------------------------ implementation

template <class T>
Class<T>::Class(ClassSpec spec) : spec_(std::move(spec)) {
  unsigned long flags = Py_TPFLAGS_DEFAULT | spec_.flags;
  const char* doc = spec_.doc;
  if (spec_.constructor.tp_new != nullptr) {
    all_slots_.push_back({Py_tp_new, reinterpret_cast<void*>(spec_.constructor.tp_new)});
    doc = spec_.constructor.doc;
  } else {
    flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
  }
  if (doc != nullptr) all_slots_.push_back({Py_tp_doc, const_cast<char*>(doc)});
  all_slots_.push_back({Py_tp_dealloc, reinterpret_cast<void*>(&Class::dealloc)});
  if (!spec_.items.empty()) {
    spec_.items.push_back({nullptr, nullptr, 0, nullptr});
    all_slots_.push_back({Py_tp_methods, spec_.items.data()});
  }
  if (!spec_.properties.empty()) {
    spec_.properties.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
    all_slots_.push_back({Py_tp_getset, spec_.properties.data()});
  }
  all_slots_.insert(all_slots_.end(), spec_.slots.begin(), spec_.slots.end());
  all_slots_.push_back({0, nullptr});
  type_spec_ = PyType_Spec{spec_.name, static_cast<int>(sizeof(Object<T>)), 0, static_cast<unsigned int>(flags),
                           all_slots_.data()};
}

template <class T>
Result<Ref> Class<T>::make(PyTypeObject* type, T&& value) {
  Ref obj = Ref::steal(type->tp_alloc(type, 0));
  if (!obj) return fetch();  // `value` is dropped by the caller
  Object<T>* o = Object<T>::of(obj.get());
  new (&o->access) AccessFlag();
  new (&o->value) T(std::move(value));
  return obj;
}

template <class T>
Result<Ref> Class<T>::make_default(PyTypeObject* type) {
  Ref obj = Ref::steal(type->tp_alloc(type, 0));
  if (!obj) return fetch();
  Object<T>* o = Object<T>::of(obj.get());
  new (&o->access) AccessFlag();
  new (&o->value) T();
  return obj;
}

template <class T>
Result<Ref> Class<T>::wrap(T value) {
  Result<PyObject*> t = type();
  if (!t) return Unexpected(std::move(t.error()));
  return make(reinterpret_cast<PyTypeObject*>(*t), std::move(value));
}

template <class T>
void Class<T>::dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  if (PyType_HasFeature(type, Py_TPFLAGS_HAVE_GC)) PyObject_GC_UnTrack(self);
  Object<T>* o = Object<T>::of(self);
  std::destroy_at(&o->value);
  std::destroy_at(&o->access);
  type->tp_free(self);
  Py_DECREF(type);
}

}  // namespace pyffi
