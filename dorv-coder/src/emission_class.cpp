/*
 * Exposes an Emission to Python as an immutable class. The kind property gives the shape's word,
 * three is_ methods test the shape, and three as_ methods return that shape's payload or None.
 * Payloads become new Python objects on each call; for whole files, a new dict is filled from the
 * path map in path order. The class object is built on the first call and reused after that.
 */
#include "dorv-coder/src/emission_class.hpp"

#include <fmt/format.h>

namespace dorv_coder::python_module {

namespace {

using pyffi::Ref;
using pyffi::Result;
using Kind = Emission::Kind;

Result<Ref> kind(const Emission& e) { return pyffi::str(e.kind_text()); }

// One template serves all three is_ methods, with the kind fixed as a template argument.
template <Kind K>
Result<Ref> is_kind(const Emission& e) {
  return pyffi::boolean(e.kind == K);
}

Result<Ref> as_whole_files(const Emission& e) {
  if (e.kind != Kind::WholeFiles) return pyffi::none();
  // A null dict means Python raised an error, and the pending exception is returned as the error
  // result.
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return pyffi::fetch();
  for (const auto& [path, contents] : e.files) {
    auto k = pyffi::str(path);
    // A path or contents that cannot become a str stops the whole conversion, so no partly filled
    // dict is returned.
    if (!k) return pyffi::Unexpected(std::move(k.error()));
    auto v = pyffi::str(contents);
    if (!v) return pyffi::Unexpected(std::move(v.error()));
    // PyDict_SetItem takes its own references to key and value, so k and v may give up theirs at
    // the end of each iteration.
    if (PyDict_SetItem(dict.get(), k->get(), v->get()) < 0) return pyffi::fetch();
  }
  return dict;
}

// UnifiedDiff and Prose share the text field. Only this kind check keeps as_prose from returning a
// diff, and as_unified_diff from returning prose.
template <Kind K>
Result<Ref> text_if(const Emission& e) {
  if (e.kind != K) return pyffi::none();
  return pyffi::str(e.text);
}

Result<Ref> repr(const Emission& e) {
  // Example: a whole-files emission of two paths prints Emission.whole_files(2 files), and a prose
  // reply of 12 bytes prints Emission.prose(12 chars).
  return pyffi::str(fmt::format("Emission.{}({} {})", e.kind_text(), e.display_size(),
                                e.kind == Kind::WholeFiles ? "files" : "chars"));
}

}  // namespace

pyffi::Class<Emission>& emission_class() {
  static pyffi::Class<Emission> cls({
      .name = "dorv_agent._dorv_agent.coder.Emission",
      .doc = "Classified emission shape from `normalize_emission`. Wraps the native\n"
             "`Emission` enum.\n\n"
             "Use the `kind` getter to distinguish; payloads are exposed via\n"
             "`as_whole_files() -> dict[str, str] | None`, `as_unified_diff()\n"
             "-> str | None`, `as_prose() -> str | None`.",
      .items =
          {
              pyffi::method<"Emission", "is_whole_files($self)", is_kind<Kind::WholeFiles>>(
                  "True iff this is `Emission::WholeFiles`."),
              pyffi::method<"Emission", "is_unified_diff($self)", is_kind<Kind::UnifiedDiff>>(
                  "True iff this is `Emission::UnifiedDiff`."),
              pyffi::method<"Emission", "is_prose($self)", is_kind<Kind::Prose>>("True iff this is `Emission::Prose`."),
              pyffi::method<"Emission", "as_whole_files($self)", as_whole_files>(
                  "Return the `{relative_path: contents}` map for a whole-files\n"
                  "emission, or `None` for the other shapes."),
              pyffi::method<"Emission", "as_unified_diff($self)", text_if<Kind::UnifiedDiff>>(
                  "Return the diff text for a unified-diff emission, or `None`."),
              pyffi::method<"Emission", "as_prose($self)", text_if<Kind::Prose>>(
                  "Return the prose text for a prose emission, or `None`."),
          },
      .properties = {pyffi::property<kind>("kind", "One of `\"whole_files\"`, `\"unified_diff\"`, `\"prose\"`.")},
      .flags = Py_TPFLAGS_IMMUTABLETYPE,
      .slots = {pyffi::repr<repr>()},
  });
  return cls;
}

}  // namespace dorv_coder::python_module
