// Argument matching by position and keyword, with CPython-style TypeError texts.
#include <fmt/format.h>

#include <string>

#include "platform/pyffi/pyffi.hpp"

namespace pyffi {

// Error texts name the callable as "Cls.meth()" or "func()".
std::string Params::full_name() const {
  if (class_name != nullptr) return fmt::format("{}.{}()", class_name, name);
  return fmt::format("{}()", name);
}

namespace {

// With count 2 and given 3: required 2 gives "f() takes 2 positional arguments but 3 were given";
// required 1 gives "f() takes from 1 to 2 positional arguments but 3 were given".
Unexpected too_many(const Params& sig, std::size_t given) {
  std::size_t n = sig.count;
  const char* verb = given == 1 ? "was" : "were";
  if (sig.required == n)
    return type_error(fmt::format("{} takes {} positional arguments but {} {} given", sig.full_name(), n, given, verb));
  return type_error(fmt::format("{} takes from {} to {} positional arguments but {} {} given", sig.full_name(),
                                sig.required, n, given, verb));
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'".
std::string name_list(const std::vector<const char*>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      // The comma is added only for three or more names, giving the serial comma; two names are
      // joined by " and " alone.
      if (names.size() > 2) out += ',';
      out += ' ';
      if (i + 1 == names.size()) out += "and ";
    }
    out += fmt::format("'{}'", names[i]);
  }
  return out;
}

// Index of the parameter named by `key` (a str), or -1.
Result<Py_ssize_t> param_index(const Params& sig, PyObject* key) {
  Py_ssize_t len = 0;
  // A str that cannot be encoded leaves a Python exception set, while a non-str gives null with
  // none; PyErr_Occurred tells the two apart.
  const char* k = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &len) : nullptr;
  if (k == nullptr) {
    if (PyErr_Occurred()) return fetch();
    return type_error("keywords must be strings");
  }
  std::string_view kv(k, static_cast<std::size_t>(len));
  // The comparison covers the whole view with its length, so a key that only starts like a
  // parameter name matches no parameter.
  for (std::size_t i = 0; i < sig.count; ++i)
    if (kv == sig.params[i]) return static_cast<Py_ssize_t>(i);
  return -1;
}

Result<void> fill_keyword(const Params& sig, Slots& slots, PyObject* key, PyObject* value) {
  Result<Py_ssize_t> idx = param_index(sig, key);
  if (!idx) return Unexpected(std::move(idx.error()));
  if (*idx < 0) {
    const char* k = PyUnicode_AsUTF8(key);
    return type_error(fmt::format("{} got an unexpected keyword argument '{}'", sig.full_name(), k ? k : "?"));
  }
  auto i = static_cast<std::size_t>(*idx);
  // A filled slot came from a positional argument or an earlier keyword.
  if (slots[i] != nullptr)
    return type_error(fmt::format("{} got multiple values for argument '{}'", sig.full_name(), sig.params[i]));
  slots[i] = value;
  return {};
}

Result<Slots> check_required(const Params& sig, Slots slots) {
  std::vector<const char*> missing;
  // Only the first `required` parameters must be filled; later ones stay null for the body to
  // treat as absent.
  for (std::size_t i = 0; i < sig.required; ++i)
    if (slots[i] == nullptr) missing.push_back(sig.params[i]);
  if (!missing.empty())
    return type_error(fmt::format("{} missing {} required positional {}: {}", sig.full_name(), missing.size(),
                                  missing.size() == 1 ? "argument" : "arguments", name_list(missing)));
  return slots;
}

}  // namespace

Result<Slots> match(const Params& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const std::size_t n = sig.count;
  const auto given = static_cast<std::size_t>(nargs);
  // The count is checked before any keyword, so too many positional arguments is the error
  // reported even when a keyword is also wrong.
  if (given > n) return too_many(sig, given);
  Slots slots(n, nullptr);
  // The slots hold borrowed pointers; no reference is taken.
  for (std::size_t i = 0; i < given; ++i) slots[i] = args[i];
  if (kwnames != nullptr) {
    Py_ssize_t nk = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nk; ++k)
      if (auto r = fill_keyword(sig, slots, PyTuple_GET_ITEM(kwnames, k), args[nargs + k]); !r)
        return Unexpected(std::move(r.error()));
  }
  return check_required(sig, std::move(slots));
}

Result<Slots> match(const Params& sig, PyObject* args, PyObject* kwargs) {
  const std::size_t n = sig.count;
  const auto given = static_cast<std::size_t>(PyTuple_GET_SIZE(args));
  if (given > n) return too_many(sig, given);
  Slots slots(n, nullptr);
  for (std::size_t i = 0; i < given; ++i) slots[i] = PyTuple_GET_ITEM(args, static_cast<Py_ssize_t>(i));
  if (kwargs != nullptr) {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    // PyDict_Next yields borrowed keys and values; the first failing keyword ends the match.
    while (PyDict_Next(kwargs, &pos, &key, &value))
      if (auto r = fill_keyword(sig, slots, key, value); !r) return Unexpected(std::move(r.error()));
  }
  return check_required(sig, std::move(slots));
}

}  // namespace pyffi
