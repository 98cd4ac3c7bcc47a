/*
 * Keeps one lazily created DorvError class: both functions go through the same LazyException, so
 * looking the class up and raising share one class object.
 */
#include "dorv-core/src/python/dorv_error.hpp"

namespace dorv_core::python {
namespace {
pyffi::LazyException g_dorv_error("_dorv_agent.PyDorvError");
}

pyffi::Result<PyObject*> dorv_error_class() { return g_dorv_error.get(); }
pyffi::Error dorv_error(std::string_view message) { return g_dorv_error.make(message); }

}  // namespace dorv_core::python
