// The `core` submodule: the routing tiers, the router, the identifiers, the configuration
// classes and DorvError.
#include "dorv-core/src/python_module.hpp"

#include "dorv-core/src/python/backend_config_class.hpp"
#include "dorv-core/src/python/classification_class.hpp"
#include "dorv-core/src/python/config_class.hpp"
#include "dorv-core/src/python/dorv_error.hpp"
#include "dorv-core/src/python/model_id_class.hpp"
#include "dorv-core/src/python/provider_config_class.hpp"
#include "dorv-core/src/python/router_class.hpp"
#include "dorv-core/src/python/session_id_class.hpp"
#include "dorv-core/src/python/tier_class.hpp"

namespace dorv_core::python_module {

namespace {

using pyffi::Result;
using pyffi::Unexpected;

// Taking the Result lets callers pass tier_class() or dorv_error_class() straight in. A failure to
// build the type is returned before anything is added.
Result<void> add_type(PyObject* module, const char* name, Result<PyObject*> type) {
  if (!type) return Unexpected(std::move(type.error()));
  return pyffi::add_name(module, name, *type);
}

}  // namespace

// Each step returns the first failure it meets. In that case the new module is never attached, and
// names added before the failure stay only in it.
Result<void> install(PyObject* module) {
  auto sub = pyffi::new_module("core");
  if (!sub) return Unexpected(std::move(sub.error()));
  // `m` is a borrowed pointer that stays valid while `sub` holds the module.
  PyObject* m = sub->get();
  // Tier comes first through add_type. tier_class also creates the four shared tier objects, which
  // the router and classification code hand out later.
  if (auto r = add_type(m, "Tier", python::tier_class()); !r) return r;
  if (auto r = pyffi::add_class(m, "Classification", python::classification_class()); !r) return r;
  if (auto r = pyffi::add_class(m, "Router", python::router_class()); !r) return r;
  if (auto r = pyffi::add_class(m, "ModelId", python::model_id_class()); !r) return r;
  if (auto r = pyffi::add_class(m, "SessionId", python::session_id_class()); !r) return r;
  if (auto r = pyffi::add_class(m, "BackendConfig", python::backend_config_class()); !r) return r;
  if (auto r = pyffi::add_class(m, "ProviderConfig", python::provider_config_class()); !r) return r;
  if (auto r = pyffi::add_class(m, "Config", python::config_class()); !r) return r;
  if (auto r = add_type(m, "DorvError", python::dorv_error_class()); !r) return r;
  // The submodule is attached only after every name has been added.
  return pyffi::add_submodule(module, m);
}

}  // namespace dorv_core::python_module
