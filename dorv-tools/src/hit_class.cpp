/*
 * Defines the Python class for a search hit: three properties, each converting one Hit field to a
 * Python string or integer, and a repr slot returning hit_repr's text.
 */
#include "dorv-tools/src/hit_class.hpp"

#include "dorv-tools/src/hit_repr.hpp"

namespace dorv_tools::python_module {

namespace {

using pyffi::Ref;
using pyffi::Result;

Result<Ref> path(const Hit& h) { return pyffi::str(h.path); }
Result<Ref> line_number(const Hit& h) { return pyffi::u64(h.line_number); }
Result<Ref> line(const Hit& h) { return pyffi::str(h.line); }
Result<Ref> repr(const Hit& h) { return pyffi::str(hit_repr(h)); }

}  // namespace

pyffi::Class<Hit>& hit_class() {
  // A function-local static, so the class object is built on the first call and every later call
  // returns that same one.
  static pyffi::Class<Hit> cls({
      .name = "dorv_agent._dorv_agent.tools.Hit",
      .doc = "One search result row.",
      .properties =
          {
              pyffi::property<path>("path"),
              pyffi::property<line_number>("line_number"),
              pyffi::property<line>("line"),
          },
      .flags = Py_TPFLAGS_IMMUTABLETYPE,
      .slots = {pyffi::repr<repr>()},
  });
  return cls;
}

}  // namespace dorv_tools::python_module
