// Declarations of functions, methods, constructors and properties from a text signature and a
// body (see the note in pyffi.hpp). Included by pyffi.hpp only.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace pyffi {

namespace detail {

// The text "{signature}\n--\n\n{doc}", kept for the life of the process.
const char* documentation(std::string_view signature, const char* doc);

template <class F>
struct BodyTraits;
template <class R, class... A>
struct BodyTraits<R (*)(A...)> {
  using Return = R;
  using Args = std::tuple<A...>;
  static constexpr std::size_t arity = sizeof...(A);
};
template <class R, class... A>
struct BodyTraits<R (*)(A...) noexcept> : BodyTraits<R (*)(A...)> {};

template <class T>
using Value = std::remove_cvref_t<T>;

// The receiver of a method, by the type of the body's first parameter.
template <class R>
struct Receiver {
  using T = std::remove_cvref_t<R>;
  static_assert(std::is_reference_v<R>, "a method body takes its receiver as T&, const T&, Shared<T>, Exclusive<T> or PyObject*");
  struct Held {
    T* value;
    T& get() { return *value; }
  };
  static Result<Held> acquire(PyObject* self) { return Held{&Object<T>::of(self)->value}; }
};
template <>
struct Receiver<PyTypeObject*> {  // the class of a class method
  struct Held {
    PyObject* cls;
    PyTypeObject* get() { return reinterpret_cast<PyTypeObject*>(cls); }
  };
  static Result<Held> acquire(PyObject* cls) { return Held{cls}; }
};
template <>
struct Receiver<PyObject*> {
  struct Held {
    PyObject* self;
    PyObject* get() { return self; }
  };
  static Result<Held> acquire(PyObject* self) { return Held{self}; }
};
template <class T>
struct Receiver<Shared<T>> {
  struct Held {
    AccessFlag::Guard guard;
    const T* value;
    Shared<T> get() { return Shared<T>(*value); }
  };
  static Result<Held> acquire(PyObject* self) {
    Object<T>* o = Object<T>::of(self);
    auto guard = o->access.shared();
    if (!guard) return Unexpected(std::move(guard.error()));
    return Held{std::move(*guard), &o->value};
  }
};
template <class T>
struct Receiver<Exclusive<T>> {
  struct Held {
    AccessFlag::Guard guard;
    T* value;
    Exclusive<T> get() { return Exclusive<T>(*value); }
  };
  static Result<Held> acquire(PyObject* self) {
    Object<T>* o = Object<T>::of(self);
    auto guard = o->access.exclusive();
    if (!guard) return Unexpected(std::move(guard.error()));
    return Held{std::move(*guard), &o->value};
  }
};

// The Python object for an absent argument: its default, as the text signature spells it.
Result<Ref> default_object(const Default& d);

// The matcher's description of a declared signature.
template <Text Sig>
inline constexpr auto param_names = [] {
  constexpr const auto& p = parsed_signature<Sig>;
  std::array<const char*, p.count> names{};
  for (std::size_t i = 0; i < p.count; ++i) names[i] = p.param_name(i);
  return names;
}();

template <Text Sig>
constexpr Params params_of(const char* class_name, const char* name) {
  return Params{class_name, name, param_names<Sig>.data(), parsed_signature<Sig>.count,
                parsed_signature<Sig>.required};
}

// Converts the slots into the body's parameters (after `Skip` leading ones), in order, the first
// failure ending the conversion; then calls `call` with the converted values.
template <Text Sig, class Args, std::size_t Skip, class Call, std::size_t... I>
Result<Ref> convert_and_call(const Slots& slots, Call&& call, std::index_sequence<I...>) {
  constexpr const auto& p = parsed_signature<Sig>;
  std::tuple<std::optional<Value<std::tuple_element_t<Skip + I, Args>>>...> values;
  std::array<Ref, sizeof...(I)> defaults;  // absent arguments' defaults, alive for the call
  std::optional<Error> failure;
  [[maybe_unused]] auto convert_one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) -> bool {
    using V = Value<std::tuple_element_t<Skip + K, Args>>;
    PyObject* obj = slots[K];
    if (obj == nullptr) {
      auto d = default_object(p.defaults[K]);
      if (!d) {
        failure = std::move(d.error());
        return false;
      }
      defaults[K] = std::move(*d);
      obj = defaults[K].get();
    }
    auto v = Converter<V>::convert(obj, p.param_name(K));
    if (!v) {
      failure = std::move(v.error());
      return false;
    }
    std::get<K>(values).emplace(std::move(*v));
    return true;
  };
  if (!(convert_one(std::integral_constant<std::size_t, I>{}) && ...)) return Unexpected(std::move(*failure));
  return call(std::move(*std::get<I>(values))...);
}

// A parameter whose default is None must accept None.
template <Text Sig, class Args, std::size_t Skip>
constexpr void check_defaults() {
  constexpr const auto& p = parsed_signature<Sig>;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    static_assert(((p.defaults[I].kind != Default::None ||
                    accepts_none<Value<std::tuple_element_t<Skip + I, Args>>>) && ...),
                  "a parameter whose default is None takes std::optional<...>, PyObject* or Ref");
  }(std::make_index_sequence<p.count>{});
}

template <Text Sig, auto Body>
constexpr void check_declaration() {
  using Traits = BodyTraits<decltype(Body)>;
  constexpr const auto& p = parsed_signature<Sig>;
  constexpr std::size_t receiver = p.method || p.class_method ? 1 : 0;
  static_assert(std::is_same_v<typename Traits::Return, Result<Ref>>, "a body returns Result<Ref>");
  static_assert(Traits::arity == p.count + receiver,
                "the body's parameters and the text signature's parameters differ in number");
  check_defaults<Sig, typename Traits::Args, receiver>();
}

// Runs a declared body: the receiver (for a method), then the arguments, then the body.
template <Text Sig, auto Body>
Result<Ref> run(PyObject* self, const Slots& slots) {
  using Traits = BodyTraits<decltype(Body)>;
  using Args = typename Traits::Args;
  constexpr const auto& p = parsed_signature<Sig>;
  if constexpr (p.method || p.class_method) {
    using R = std::tuple_element_t<0, Args>;
    auto held = Receiver<R>::acquire(self);
    if (!held) return Unexpected(std::move(held.error()));
    return convert_and_call<Sig, Args, 1>(
        slots, [&](auto&&... v) { return Body(held->get(), std::forward<decltype(v)>(v)...); },
        std::make_index_sequence<p.count>{});
  } else {
    return convert_and_call<Sig, Args, 0>(
        slots, [&](auto&&... v) { return Body(std::forward<decltype(v)>(v)...); },
        std::make_index_sequence<p.count>{});
  }
}

template <Text ClassName, Text Sig, auto Body>
PyObject* fastcall_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return guarded([&]() -> Result<Ref> {
    constexpr const auto& p = parsed_signature<Sig>;
    constexpr Params params = params_of<Sig>(ClassName.size == 0 ? nullptr : ClassName.chars, p.function_name());
    Result<Slots> slots = match(params, args, nargs, kwnames);
    if (!slots) return Unexpected(std::move(slots.error()));
    return run<Sig, Body>(self, *slots);
  });
}

template <Text Sig, auto Body>
PyObject* noargs_entry(PyObject* self, PyObject*) noexcept {
  return guarded([&]() -> Result<Ref> { return run<Sig, Body>(self, Slots{}); });
}

template <Text Sig, auto Body>
PyObject* constructor_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&]() -> Result<Ref> {
    constexpr const auto& p = parsed_signature<Sig>;
    constexpr Params params = params_of<Sig>(p.function_name(), "__new__");
    Result<Slots> slots = match(params, args, kwargs);
    if (!slots) return Unexpected(std::move(slots.error()));
    using Made = typename BodyTraits<decltype(Body)>::Return::value_type;
    using Args = typename BodyTraits<decltype(Body)>::Args;
    return convert_and_call<Sig, Args, 0>(
        *slots,
        [&](auto&&... v) -> Result<Ref> {
          Result<Made> made = Body(std::forward<decltype(v)>(v)...);
          if (!made) return Unexpected(std::move(made.error()));
          return Class<Made>::make(type, std::move(*made));
        },
        std::make_index_sequence<p.count>{});
  });
}

template <class T, Text Sig>
PyObject* default_constructor_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&]() -> Result<Ref> {
    constexpr const auto& p = parsed_signature<Sig>;
    constexpr Params params = params_of<Sig>(p.function_name(), "__new__");
    Result<Slots> slots = match(params, args, kwargs);
    if (!slots) return Unexpected(std::move(slots.error()));
    return Class<T>::make_default(type);
  });
}

template <class F>
PyCFunction as_cfunction(F* f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

template <Text ClassName, Text Sig, auto Body>
PyMethodDef declare(const char* doc, int flags) {
  check_declaration<Sig, Body>();
  constexpr const auto& p = parsed_signature<Sig>;
  const char* text = documentation(Sig.view(), doc);
  if constexpr (p.count == 0)
    return PyMethodDef{p.function_name(), as_cfunction(&noargs_entry<Sig, Body>), METH_NOARGS | flags, text};
  else
    return PyMethodDef{p.function_name(), as_cfunction(&fastcall_entry<ClassName, Sig, Body>),
                       METH_FASTCALL | METH_KEYWORDS | flags, text};
}

template <auto Body>
PyObject* getter_entry(PyObject* self, void*) noexcept {
  using T = Value<std::tuple_element_t<0, typename BodyTraits<decltype(Body)>::Args>>;
  return guarded([&]() -> Result<Ref> { return Body(Object<T>::of(self)->value); });
}

template <auto Body>
PyObject* repr_entry(PyObject* self) noexcept {
  using T = Value<std::tuple_element_t<0, typename BodyTraits<decltype(Body)>::Args>>;
  return guarded([&]() -> Result<Ref> { return Body(Object<T>::of(self)->value); });
}

}  // namespace detail

// A module function: `pyffi::function<"root(kind, material, seq)", root>("Docstring.")`.
template <Text Sig, auto Body>
PyMethodDef function(const char* doc = "") {
  static_assert(!parsed_signature<Sig>.method && !parsed_signature<Sig>.class_method,
                "a module function takes no $self or $cls");
  return detail::declare<"", Sig, Body>(doc, 0);
}

// A class item: an instance method when the text signature begins with $self, a class method
// when it begins with $cls, else a static method. `ClassName` names the class in argument
// messages ("Session.record_reply()").
template <Text ClassName, Text Sig, auto Body>
PyMethodDef method(const char* doc = "") {
  constexpr const auto& p = parsed_signature<Sig>;
  return detail::declare<ClassName, Sig, Body>(doc, p.method ? 0 : p.class_method ? METH_CLASS : METH_STATIC);
}

// A constructor: the text signature names the class ("Session(config_json=\"{}\", directory=None)");
// the body returns Result<T>, the new instance's value.
template <Text Sig, auto Body>
Constructor constructor(const char* doc = "") {
  static_assert(!parsed_signature<Sig>.method && !parsed_signature<Sig>.class_method,
                "a constructor's text signature has no $self or $cls");
  using Traits = detail::BodyTraits<decltype(Body)>;
  static_assert(Traits::arity == parsed_signature<Sig>.count,
                "the body's parameters and the text signature's parameters differ in number");
  detail::check_defaults<Sig, typename Traits::Args, 0>();
  return Constructor{&detail::constructor_entry<Sig, Body>, detail::documentation(Sig.view(), doc)};
}

// A constructor that makes T by its default constructor, in place.
template <class T, Text Sig>
Constructor default_constructor(const char* doc = "") {
  static_assert(parsed_signature<Sig>.count == 0, "a default constructor takes no parameters");
  return Constructor{&detail::default_constructor_entry<T, Sig>, detail::documentation(Sig.view(), doc)};
}

// A read-only property: `pyffi::property<body>("name", "Docstring.")`, body `Result<Ref>(const T&)`.
template <auto Body>
PyGetSetDef property(const char* name, const char* doc = nullptr) {
  return PyGetSetDef{name, &detail::getter_entry<Body>, nullptr, doc, nullptr};
}

// The repr slot: body `Result<Ref>(const T&)`.
template <auto Body>
PyType_Slot repr() {
  return PyType_Slot{Py_tp_repr, reinterpret_cast<void*>(&detail::repr_entry<Body>)};
}

}  // namespace pyffi
