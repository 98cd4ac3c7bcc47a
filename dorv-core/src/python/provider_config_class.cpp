/*
 * Exposes config::ProviderConfig to Python as an immutable class with a five-argument constructor
 * and read-only properties. The constructor converts tiers first, then env_pass when it is not
 * None, and stores model only when given. Each property builds a new Python object from the stored
 * field, and an absent model reads back as None.
 */
#include "dorv-core/src/python/provider_config_class.hpp"

#include "dorv-core/src/python/config_values.hpp"

namespace dorv_core::python {
namespace {

using config::ProviderConfig;
using pyffi::Ref;
using pyffi::Result;

Result<ProviderConfig> make(std::string_view name, std::string_view command, PyObject* tiers, PyObject* env_pass,
                            std::optional<std::string_view> model) {
  // Tiers are checked before anything else, so a bad sequence returns its error before env_pass is
  // looked at.
  auto t = tier_sequence_arg(tiers, "tiers");
  if (!t) return std::unexpected(std::move(t.error()));
  ProviderConfig p;
  p.name = name;
  p.command = command;
  p.tiers = std::move(*t);
  // None leaves env_pass as a default ProviderConfig holds it.
  if (env_pass != Py_None) {
    // Each item must be a str. Its text is copied into a std::string, and the first bad item fails
    // the whole argument with its error.
    auto names = pyffi::sequence_arg<std::string>(env_pass, "env_pass", [](PyObject* item) -> Result<std::string> {
      auto s = pyffi::str_arg(item, nullptr);
      if (!s) return std::unexpected(std::move(s.error()));
      return std::string(*s);
    });
    if (!names) return std::unexpected(std::move(names.error()));
    p.env_pass = std::move(*names);
  }
  // The model is stored only when given. Unlike BackendConfig's getter, a blank model here is kept
  // and read back as written.
  if (model) p.model = std::string(*model);
  return p;
}

Result<Ref> name(const ProviderConfig& p) { return pyffi::str(p.name); }
Result<Ref> command(const ProviderConfig& p) { return pyffi::str(p.command); }
// An absent model reads as None, not as "".
Result<Ref> model(const ProviderConfig& p) { return p.model ? pyffi::str(*p.model) : Result<Ref>(pyffi::none()); }
Result<Ref> env_pass(const ProviderConfig& p) { return pyffi::str_list(p.env_pass); }
Result<Ref> tiers(const ProviderConfig& p) { return tier_list(p.tiers); }

}  // namespace

pyffi::Class<ProviderConfig>& provider_config_class() {
  static pyffi::Class<ProviderConfig> cls({
      .name = "dorv_agent._dorv_agent.core.ProviderConfig",
      .constructor = pyffi::constructor<"ProviderConfig(name, command, tiers, env_pass=None, model=None)", make>(
          "One subprocess provider-plugin entry."),
      .properties = {pyffi::property<name>("name"), pyffi::property<command>("command"),
                     pyffi::property<model>("model"), pyffi::property<env_pass>("env_pass"),
                     pyffi::property<tiers>("tiers")},
      .flags = Py_TPFLAGS_IMMUTABLETYPE,
  });
  return cls;
}

}  // namespace dorv_core::python
