/*
 * Wraps router::Tier as an immutable Python class with exactly four instances. They are made
 * lazily by ensure_objects, kept in g_objects, and also stored as class attributes named from
 * router::kTierNames. tier_class and tier_object both run ensure_objects first, so the class
 * reaches Python with its attributes already in place. Tiers convert with int() and compare with
 * == and != by integer value. They are unhashable. `parse` maps case-insensitive words to the
 * shared objects.
 */
#include "dorv-core/src/python/tier_class.hpp"

#include <array>
#include <cstddef>
#include <string>

#include <fmt/format.h>

#include "dorv-core/src/python/dorv_error.hpp"

namespace dorv_core::python {
namespace {

using pyffi::Ref;
using pyffi::Result;
using pyffi::Unexpected;
using router::Tier;

// A word's index is its tier's integer value: parse casts the index to Tier and str indexes by the
// tier. This order must therefore match the enumeration.
constexpr std::array<std::string_view, 4> kWords{"FAST", "STANDARD", "COMPLEX", "REVIEW"};

// Declared ahead because richcompare checks instances against the class before cls() is defined.
pyffi::Class<Tier>& cls();

// Only ASCII letters are upper-cased, and nothing is trimmed. So "standard" gives "STANDARD",
// which is index 1 and yields the shared object for Tier 1, while " fast" fails. The error message
// shows the upper-cased input.
Result<Ref> parse(PyTypeObject*, std::string_view s) {
  std::string upper(s);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (std::size_t i = 0; i < kWords.size(); ++i)
    if (upper == kWords[i]) return tier_object(static_cast<Tier>(i));
  return Unexpected(dorv_error(fmt::format("invalid tier: {} (expected FAST|STANDARD|COMPLEX|REVIEW)", upper)));
}

Result<Ref> str(const Tier& t) { return pyffi::str(kWords[static_cast<std::size_t>(t)]); }
Result<Ref> repr(const Tier& t) { return pyffi::str(fmt::format("Tier.{}", router::tier_name(t))); }

// int(tier) yields the enumeration value, for example 0 for the tier whose word is FAST.
PyObject* as_int(PyObject* self) { return PyLong_FromLong(static_cast<long>(pyffi::Class<Tier>::of(self))); }

// == and != against another tier or anything with an integer form; no ordering.
PyObject* richcompare(PyObject* self, PyObject* other, int op) {
  // Returning NotImplemented for ordering makes Python raise TypeError for <, <=, > and >=.
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  long mine = static_cast<long>(pyffi::Class<Tier>::of(self));
  long theirs = 0;
  if (cls().is_instance(other)) {
    theirs = static_cast<long>(pyffi::Class<Tier>::of(other));
  } else {
    // A value that cannot be read as a C long clears its error and yields NotImplemented, so
    // Python falls back to its default comparison. A genuine -1 without an error is compared
    // normally.
    theirs = PyLong_AsLong(other);
    if (theirs == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      Py_RETURN_NOTIMPLEMENTED;
    }
  }
  // The comparison result is flipped for !=. For example, mine 1, theirs 2 and op != gives (false
  // == false), which is True.
  return PyBool_FromLong((mine == theirs) == (op == Py_EQ));
}

pyffi::Class<Tier>& cls() {
  // The hash slot makes tiers unhashable, so they cannot be dict keys or set members.
  static pyffi::Class<Tier> c({
      .name = "dorv_agent._dorv_agent.core.Tier",
      .doc = "Tier label routed by [`PyRouter`]. Wraps the native `Tier` enumeration of the router.",
      .items = {pyffi::method<"Tier", "parse($cls, s)", parse>(
          "Parse a canonical UPPER-CASE label back into a tier. Mirrors the\n"
          "upper-case tier words (`FAST`, `STANDARD`, `COMPLEX`, `REVIEW`) of `case.toml` files.")},
      .flags = Py_TPFLAGS_IMMUTABLETYPE,
      .slots = {pyffi::repr<repr>(),
                {Py_tp_str, reinterpret_cast<void*>(&pyffi::detail::repr_entry<str>)},
                {Py_nb_int, reinterpret_cast<void*>(&as_int)},
                {Py_tp_richcompare, reinterpret_cast<void*>(&richcompare)},
                {Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented)}},
  });
  return c;
}

// The four shared objects, made together with the class attributes.
std::array<PyObject*, 4> g_objects{};

Result<void> ensure_objects() {
  // Slot 3 serves as the done flag because it is written last in the release loop below.
  if (g_objects[3] != nullptr) return {};
  Result<PyObject*> type = cls().type();
  if (!type) return Unexpected(std::move(type.error()));
  // The owning Refs release every object already built if a later make fails, and g_objects stays
  // empty for a retry.
  std::array<Ref, 4> made;
  for (std::size_t i = 0; i < made.size(); ++i) {
    auto obj = pyffi::Class<Tier>::make(reinterpret_cast<PyTypeObject*>(*type), static_cast<Tier>(i));
    if (!obj) return Unexpected(std::move(obj.error()));
    made[i] = std::move(*obj);
  }
  if (g_objects[3] != nullptr) return {};  // made meanwhile by another thread
  // The attributes go straight into tp_dict because an immutable type rejects attribute
  // assignment. PyType_Modified then invalidates the type's attribute cache.
  PyObject* dict = reinterpret_cast<PyTypeObject*>(*type)->tp_dict;
  for (std::size_t i = 0; i < made.size(); ++i)
    if (PyDict_SetItemString(dict, std::string(router::kTierNames[i]).c_str(), made[i].get()) < 0)
      return pyffi::fetch();
  PyType_Modified(reinterpret_cast<PyTypeObject*>(*type));
  // release hands each reference to g_objects, which keeps the objects alive for the rest of the
  // process.
  for (std::size_t i = 0; i < made.size(); ++i) g_objects[i] = made[i].release();
  return {};
}

}  // namespace

Result<PyObject*> tier_class() {
  if (auto r = ensure_objects(); !r) return Unexpected(std::move(r.error()));
  return cls().type();
}

Result<Ref> tier_object(Tier tier) {
  if (auto r = ensure_objects(); !r) return Unexpected(std::move(r.error()));
  return Ref::borrow(g_objects[static_cast<std::size_t>(tier)]);
}

Result<PyObject*> expect_tier(PyObject* obj, const char* arg) {
  // Only the type is checked. tier_value relies on this check before reading the value.
  if (cls().is_instance(obj)) return obj;
  return Unexpected(pyffi::with_arg_name(arg, pyffi::make_error(PyExc_TypeError, pyffi::not_instance_message(obj, "Tier"))));
}

Tier tier_value(PyObject* tier) { return pyffi::Class<Tier>::of(tier); }

}  // namespace dorv_core::python
