/*
 * Exposes config::Config to Python: Config() gives the defaults, Config.load(path) reads one file,
 * and Config.resolve() runs the layered search. Both loaders go through finish_load. It collects
 * warnings in a local vector, writes them to sys.stderr, and only then raises DorvError with the
 * error's text or wraps the loaded Config in the type it was called on. The properties build a new
 * list on each read: backends and providers are wrapped in their own classes, and tiers become the
 * shared Tier objects.
 */
#include "dorv-core/src/python/config_class.hpp"

#include "dorv-core/src/config/config_file.hpp"
#include "dorv-core/src/config/layered_config.hpp"
#include "dorv-core/src/python/backend_config_class.hpp"
#include "dorv-core/src/python/config_notices.hpp"
#include "dorv-core/src/python/config_values.hpp"
#include "dorv-core/src/python/dorv_error.hpp"
#include "dorv-core/src/python/provider_config_class.hpp"

namespace dorv_core::python {
namespace {

using config::Config;
using pyffi::Ref;
using pyffi::Result;

Result<Config> make() { return config::default_config(); }

// Runs `loader` with a sink that collects the notices, writes them, then gives the result.
template <class Loader>
Result<Ref> finish_load(PyTypeObject* type, Loader&& loader) {
  std::vector<config::ConfigWarning> notices;
  // The sink holds a reference to the local vector, so it is only valid during the loader call
  // below.
  const config::WarningSink sink = [&notices](config::ConfigWarning w) { notices.push_back(std::move(w)); };
  config::Loaded<Config> loaded = loader(sink);
  // Notices are written before the result is checked, so a failed load still shows the warnings
  // gathered up to the failure.
  write_config_notices(notices);
  if (!loaded) return std::unexpected(dorv_error(loaded.error().text()));
  return pyffi::Class<Config>::make(type, std::move(*loaded));
}

Result<Ref> load(PyTypeObject* type, PyObject* path) {
  // The path is converted before any loading, so a bad argument returns its error without reading
  // or writing notices.
  auto p = pyffi::path_arg(path, "path");
  if (!p) return std::unexpected(std::move(p.error()));
  return finish_load(type, [&](const config::WarningSink& sink) { return config::read_config_file(*p, sink); });
}

Result<Ref> resolve(PyTypeObject* type) {
  return finish_load(type, [](const config::WarningSink& sink) { return config::resolve_config(sink); });
}

template <class T, class Cls>
Result<Ref> wrap_all(const std::vector<T>& items, Cls& cls) {
  // The list is created at full size, and each slot is filled once with PyList_SET_ITEM, which
  // takes over the released reference.
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return pyffi::fetch();
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto obj = cls.wrap(items[i]);
    // On a failed wrap the error returns at once, and the partly filled list goes with its Ref.
    if (!obj) return std::unexpected(std::move(obj.error()));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), obj->release());
  }
  return list;
}

Result<Ref> backends(const Config& c) { return wrap_all(c.backends, backend_config_class()); }
Result<Ref> providers(const Config& c) { return wrap_all(c.providers, provider_config_class()); }
Result<Ref> default_tier_order(const Config& c) { return tier_list(c.default_tier_order); }

}  // namespace

pyffi::Class<Config>& config_class() {
  static pyffi::Class<Config> cls({
      .name = "dorv_agent._dorv_agent.core.Config",
      .constructor = pyffi::constructor<"Config()", make>("Top-level dorv-agent configuration."),
      .items = {pyffi::method<"Config", "load($cls, path)", load>("Load configuration from an explicit TOML file."),
                pyffi::method<"Config", "resolve($cls)", resolve>(
                    "Resolve configuration via the usual search order:\n"
                    "`$DORV_CONFIG`, `./dorv.toml`, `~/.dorv/config.toml`,\n"
                    "`/etc/dorv/config.toml`. Falls back to defaults if none exist.")},
      .properties = {pyffi::property<backends>("backends"), pyffi::property<providers>("providers"),
                     pyffi::property<default_tier_order>("default_tier_order")},
      .flags = Py_TPFLAGS_IMMUTABLETYPE,
  });
  return cls;
}

}  // namespace dorv_core::python
