// Argument converters chosen by the parameter types of a body (see the note in pyffi.hpp).
// Included by pyffi.hpp only.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace pyffi {

// A path given as a str only (os.PathLike objects are refused like any non-str): its UTF-8 text.
struct PathText {
  std::string text;
};

// The converter of a parameter type T: `static Result<T> convert(PyObject* obj, const char* name)`.
// A TypeError it returns must already carry the "argument '{name}': " prefix (with_arg_name).
// Specialise it for a type of your own; the types below are built in.
template <class T>
struct Converter;

namespace detail {
Result<std::string_view> str_view(PyObject* obj, const char* name);
Result<PathText> path_text_arg(PyObject* obj, const char* name);
Result<std::filesystem::path> fs_path_arg(PyObject* obj, const char* name);
Unexpected integer_out_of_range();
}  // namespace detail

// str: the UTF-8 text, borrowed for the call.
template <>
struct Converter<std::string_view> {
  static Result<std::string_view> convert(PyObject* obj, const char* name) { return str_arg(obj, name); }
};

// bytes (or a subclass): the contents, borrowed for the call.
template <>
struct Converter<std::span<const std::uint8_t>> {
  static Result<std::span<const std::uint8_t>> convert(PyObject* obj, const char* name) {
    auto b = bytes_arg(obj, name);
    if (!b) return Unexpected(std::move(b.error()));
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(b->data()), b->size());
  }
};

// int (via __index__). 64-bit widths give CPython's OverflowError texts; a narrower type refuses a
// value outside its range with OverflowError "out of range integral type conversion attempted".
template <class T>
  requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>)
struct Converter<T> {
  static Result<T> convert(PyObject* obj, const char* name) {
    if constexpr (std::is_signed_v<T>) {
      auto v = i64_arg(obj, name);
      if (!v) return Unexpected(std::move(v.error()));
      if (*v < std::numeric_limits<T>::min() || *v > std::numeric_limits<T>::max()) return detail::integer_out_of_range();
      return static_cast<T>(*v);
    } else {
      auto v = u64_arg(obj, name);
      if (!v) return Unexpected(std::move(v.error()));
      if (*v > std::numeric_limits<T>::max()) return detail::integer_out_of_range();
      return static_cast<T>(*v);
    }
  }
};

// bool: True or False only (target "PyBool").
template <>
struct Converter<bool> {
  static Result<bool> convert(PyObject* obj, const char* name) { return bool_arg(obj, name); }
};

// float, or anything with __float__ (target "PyFloat"); an int beyond the float range keeps
// the host's OverflowError.
template <>
struct Converter<double> {
  static Result<double> convert(PyObject* obj, const char* name) { return float_arg(obj, name); }
};

// A file-system path: a str or an os.PathLike giving a str, in the file-system encoding. A path
// holding a NUL byte is refused with ValueError "embedded null byte", as Python's open() does on every
// version (its os functions did too before 3.13; from 3.13 on they put their own name in the text).
template <>
struct Converter<std::filesystem::path> {
  static Result<std::filesystem::path> convert(PyObject* obj, const char* name) {
    return detail::fs_path_arg(obj, name);
  }
};

// A path given as a str: its UTF-8 text; a NUL byte is refused with ValueError "embedded null byte".
template <>
struct Converter<PathText> {
  static Result<PathText> convert(PyObject* obj, const char* name) { return detail::path_text_arg(obj, name); }
};

// Any object, borrowed for the call.
template <>
struct Converter<PyObject*> {
  static Result<PyObject*> convert(PyObject* obj, const char*) { return obj; }
};

// Any object, as a new reference.
template <>
struct Converter<Ref> {
  static Result<Ref> convert(PyObject* obj, const char*) { return Ref::borrow(obj); }
};

// None (or an absent argument whose default is None) gives no value; anything else is converted.
template <class T>
struct Converter<std::optional<T>> {
  static Result<std::optional<T>> convert(PyObject* obj, const char* name) {
    if (obj == Py_None) return std::optional<T>();
    auto v = Converter<T>::convert(obj, name);
    if (!v) return Unexpected(std::move(v.error()));
    return std::optional<T>(std::move(*v));
  }
};

// A sequence (not a str): each element converted by its own type's converter.
template <class T>
struct Converter<std::vector<T>> {
  static Result<std::vector<T>> convert(PyObject* obj, const char* name) {
    return sequence_arg<T>(obj, name, [](PyObject* item) { return Converter<T>::convert(item, nullptr); });
  }
};

// A dict: its items in the dict's order, each key and value converted by its type's converter
// under the argument's name; anything else: TypeError (target "dict").
template <class K, class V>
struct DictItems {
  std::vector<std::pair<K, V>> items;
};
template <class K, class V>
struct Converter<DictItems<K, V>> {
  static Result<DictItems<K, V>> convert(PyObject* obj, const char* name) {
    if (!PyDict_Check(obj)) return wrong_type(obj, name, "dict");
    DictItems<K, V> out;
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(obj, &pos, &key, &value)) {
      auto k = Converter<K>::convert(key, name);
      if (!k) return Unexpected(std::move(k.error()));
      auto v = Converter<V>::convert(value, name);
      if (!v) return Unexpected(std::move(v.error()));
      out.items.emplace_back(std::move(*k), std::move(*v));
    }
    return out;
  }
};

// Whether a parameter of type T may take the value None (a None default needs one).
template <class T>
inline constexpr bool accepts_none = false;
template <class T>
inline constexpr bool accepts_none<std::optional<T>> = true;
template <>
inline constexpr bool accepts_none<PyObject*> = true;
template <>
inline constexpr bool accepts_none<Ref> = true;

}  // namespace pyffi
