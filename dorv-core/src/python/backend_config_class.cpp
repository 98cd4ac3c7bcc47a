/*
 * Exposes config::BackendConfig to Python as an immutable class. The constructor converts the tier
 * sequence and copies the three texts, and each read-only property builds a new Python object from
 * the stored field. backend_config_class builds the class object once and returns the same one on
 * every call.
 */
#include "dorv-core/src/python/backend_config_class.hpp"

#include "dorv-core/src/python/config_values.hpp"
#include "platform/text/white_space.hpp"

namespace dorv_core::python {
namespace {

using config::BackendConfig;
using pyffi::Ref;
using pyffi::Result;

Result<BackendConfig> make(std::string_view name, std::string_view endpoint, std::string_view model, PyObject* tiers) {
  // Tiers are converted first, so a bad sequence fails before any field is set, and its error
  // passes on unchanged.
  auto t = tier_sequence_arg(tiers, "tiers");
  if (!t) return std::unexpected(std::move(t.error()));
  BackendConfig b;
  b.name = name;
  b.endpoint = endpoint;
  b.model = std::string(model);
  b.tiers = std::move(*t);
  return b;
}

Result<Ref> name(const BackendConfig& b) { return pyffi::str(b.name); }
Result<Ref> endpoint(const BackendConfig& b) { return pyffi::str(b.endpoint); }
// The empty text for no model or a blank one; otherwise the model as written.
Result<Ref> model(const BackendConfig& b) {
  // A model of only whitespace reads as "" just like an absent one; any other model is returned
  // untrimmed.
  if (!b.model || text::trim(*b.model).empty()) return pyffi::str("");
  return pyffi::str(*b.model);
}
Result<Ref> tiers(const BackendConfig& b) { return tier_list(b.tiers); }

}  // namespace

pyffi::Class<BackendConfig>& backend_config_class() {
  // As a function-local static, the class is built on the first call only.
  static pyffi::Class<BackendConfig> cls({
      .name = "dorv_agent._dorv_agent.core.BackendConfig",
      .constructor = pyffi::constructor<"BackendConfig(name, endpoint, model, tiers)", make>("One inference backend entry."),
      .properties = {pyffi::property<name>("name"), pyffi::property<endpoint>("endpoint"),
                     pyffi::property<model>("model"), pyffi::property<tiers>("tiers")},
      .flags = Py_TPFLAGS_IMMUTABLETYPE,
  });
  return cls;
}

}  // namespace dorv_core::python
