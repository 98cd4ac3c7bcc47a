/*
 * Wraps a classified Emission as the Python type Emission, with the same in-place construction and
 * manual destruction as CoderPrompt. The kind getter and the is_ methods read only the tag.
 * as_whole_files and the text_if methods return the payload for the matching kind and None
 * otherwise, building new Python objects on each call. The type is created through LazyType, and
 * new_emission makes instances, since Python cannot call the type.
 */
#include <fmt/format.h>

#include <memory>
#include <new>

#include "dorv-coder/src/py_emission.hpp"

namespace dorv_coder::python_module {

namespace {

using pyffi::Ref;
using pyffi::Result;
using Kind = Emission::Kind;

struct PyEmission {
  PyObject_HEAD
  Emission value;
};

const Emission& emission_of(PyObject* self) { return reinterpret_cast<PyEmission*>(self)->value; }

void dealloc(PyObject* self) noexcept {
  PyTypeObject* type = Py_TYPE(self);
  std::destroy_at(&reinterpret_cast<PyEmission*>(self)->value);
  type->tp_free(self);
  Py_DECREF(type);
}

// The count from display_size is labelled files for a whole-files emission and chars for the other
// kinds.
PyObject* repr(PyObject* self) noexcept {
  return pyffi::guarded([&]() {
    const Emission& e = emission_of(self);
    return pyffi::str(fmt::format("Emission.{}({} {})", e.kind_text(), e.display_size(),
                                  e.kind == Kind::WholeFiles ? "files" : "chars"));
  });
}

PyObject* get_kind(PyObject* self, void*) noexcept {
  return pyffi::guarded([&]() { return pyffi::str(emission_of(self).kind_text()); });
}

// One instance per kind backs is_whole_files, is_unified_diff and is_prose, which differ only in
// K.
template <Kind K>
Result<Ref> is_kind(PyObject* self) {
  return pyffi::boolean(emission_of(self).kind == K);
}

// Builds a new dict on each call, so changing it does not reach the emission; keys are inserted in
// the iteration order of e.files.
Result<Ref> as_whole_files(PyObject* self) {
  const Emission& e = emission_of(self);
  if (e.kind != Kind::WholeFiles) return pyffi::none();
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return pyffi::fetch();
  for (const auto& [path, contents] : e.files) {
    auto k = pyffi::str(path);
    if (!k) return pyffi::Unexpected(std::move(k.error()));
    auto v = pyffi::str(contents);
    if (!v) return pyffi::Unexpected(std::move(v.error()));
    // PyDict_SetItem adds its own references to key and value, and on failure returns a negative
    // value with an exception set, which fetch takes.
    if (PyDict_SetItem(dict.get(), k->get(), v->get()) < 0) return pyffi::fetch();
  }
  return dict;
}

// Backs both as_unified_diff and as_prose; each returns e.text only when the kind matches, so
// as_unified_diff on a prose emission is None.
template <Kind K>
Result<Ref> text_if(PyObject* self) {
  const Emission& e = emission_of(self);
  if (e.kind != K) return pyffi::none();
  return pyffi::str(e.text);
}

// Only kind is a property; payloads come from methods.
PyGetSetDef kGetters[] = {
    {"kind", get_kind, nullptr,
     const_cast<char*>("One of `\"whole_files\"`, `\"unified_diff\"`, `\"prose\"`."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Each docstring starts with "name($self)\n--\n\n", the form from which Python's inspect reads a
// text signature.
PyMethodDef kMethods[] = {
    pyffi::noargs_method<is_kind<Kind::WholeFiles>>(
        "is_whole_files", "is_whole_files($self)\n--\n\nTrue iff this is `Emission::WholeFiles`."),
    pyffi::noargs_method<is_kind<Kind::UnifiedDiff>>(
        "is_unified_diff", "is_unified_diff($self)\n--\n\nTrue iff this is `Emission::UnifiedDiff`."),
    pyffi::noargs_method<is_kind<Kind::Prose>>("is_prose", "is_prose($self)\n--\n\nTrue iff this is `Emission::Prose`."),
    pyffi::noargs_method<as_whole_files>(
        "as_whole_files",
        "as_whole_files($self)\n--\n\nReturn the `{relative_path: contents}` map for a whole-files\n"
        "emission, or `None` for the other shapes."),
    pyffi::noargs_method<text_if<Kind::UnifiedDiff>>(
        "as_unified_diff",
        "as_unified_diff($self)\n--\n\nReturn the diff text for a unified-diff emission, or `None`."),
    pyffi::noargs_method<text_if<Kind::Prose>>(
        "as_prose", "as_prose($self)\n--\n\nReturn the prose text for a prose emission, or `None`."),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("Classified emission shape from `normalize_emission`. Wraps the native\n"
                                  "`Emission` enum.\n\n"
                                  "Use the `kind` getter to distinguish; payloads are exposed via\n"
                                  "`as_whole_files() -> dict[str, str] | None`, `as_unified_diff()\n"
                                  "-> str | None`, `as_prose() -> str | None`.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(&repr)},
    {Py_tp_getset, kGetters},
    {Py_tp_methods, kMethods},
    {0, nullptr},
};

// IMMUTABLETYPE blocks setting attributes on the type, and DISALLOW_INSTANTIATION makes calling
// Emission() fail. Python code therefore cannot make an instance whose value was never
// constructed.
PyType_Spec kSpec = {
    "dorv_agent._dorv_agent.coder.Emission",
    sizeof(PyEmission),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    kSlots,
};

pyffi::LazyType g_type(&kSpec);

}  // namespace

Result<PyObject*> emission_type() { return g_type.get(); }

Result<Ref> new_emission(Emission value) {
  auto type = g_type.get();
  if (!type) return pyffi::Unexpected(std::move(type.error()));
  auto* t = reinterpret_cast<PyTypeObject*>(*type);
  Ref obj = Ref::steal(t->tp_alloc(t, 0));
  if (!obj) return pyffi::fetch();
  // The value is moved in only after allocation succeeded. On failure, the argument is destroyed
  // with the function and no Python object holds it.
  new (&reinterpret_cast<PyEmission*>(obj.get())->value) Emission(std::move(value));
  return obj;
}

}  // namespace dorv_coder::python_module
