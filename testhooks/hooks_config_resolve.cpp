// Test hooks for the layered loader: resolve in this process (with an override set stored in
// the slot first), a load during which a file is replaced, and the endpoint-locality check, which
// reads what a resolve published.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "dorv-core/src/config/backend/backend_overrides.hpp"
#include "dorv-core/src/config/backend/endpoint_locality.hpp"
#include "dorv-core/src/config/config_events.hpp"
#include "dorv-core/src/config/config_replace.hpp"
#include "dorv-core/src/config/layered_config.hpp"
#include "platform/json/json.hpp"
#include "platform/os/fault_file_system.hpp"
#include "platform/text/utf8.hpp"
#include "testhooks/hooks.hpp"

namespace {

namespace config = dorv_core::config;
namespace backend = dorv_core::config::backend;

std::vector<json::Value>& events() {
  static std::vector<json::Value> list;
  return list;
}

void collect_event(const config::ConfigEvent& e) {
  json::Object fields;
  for (const auto& [k, v] : e.fields) fields[std::string(k)] = text::utf8_lossy(v);
  events().push_back(json::Object{{"level", std::string(e.level)},
                                  {"target", std::string(e.target)},
                                  {"message", text::utf8_lossy(e.message)},
                                  {"fields", std::move(fields)}});
}

template <class T>
bool word(const json::Object& o, const char* key, std::optional<T>& out, config::Read<T> (*match)(std::string_view)) {
  auto it = o.find(key);
  if (it == o.end()) return true;
  const std::string* s = it->second.as_string();
  if (!s) return false;
  auto w = match(*s);
  if (!w) return false;
  out = *w;
  return true;
}

void text_field(const json::Object& o, const char* key, std::optional<std::string>& out) {
  auto it = o.find(key);
  if (it != o.end())
    if (const std::string* s = it->second.as_string()) out = *s;
}

// The override set from a JSON object whose keys are the set's fields (words for the
// enumerations, a list of words for `tiers`).
std::optional<backend::BackendOverrides> overrides_from(const json::Object& o) {
  backend::BackendOverrides set;
  for (const char* key : {"name", "url", "model", "model_path", "api_key_env", "api_key_file", "host", "card"}) {
    std::optional<std::string>* field = std::string_view(key) == "name"           ? &set.name
                                        : std::string_view(key) == "url"          ? &set.url
                                        : std::string_view(key) == "model"        ? &set.model
                                        : std::string_view(key) == "model_path"   ? &set.model_path
                                        : std::string_view(key) == "api_key_env"  ? &set.api_key_env
                                        : std::string_view(key) == "api_key_file" ? &set.api_key_file
                                        : std::string_view(key) == "host"         ? &set.host
                                                                                  : &set.card;
    text_field(o, key, *field);
  }
  if (!word(o, "kind", set.kind, &config::match_backend_kind_word) ||
      !word(o, "api", set.api, &config::match_openai_api_word) ||
      !word(o, "serving", set.serving, &config::match_serving_mode_word) ||
      !word(o, "engine", set.engine, &config::match_backend_engine_word))
    return std::nullopt;
  if (auto it = o.find("tiers"); it != o.end() && it->second.as_array()) {
    std::vector<config::Tier> tiers;
    for (const json::Value& v : *it->second.as_array()) {
      auto t = v.as_string() ? config::match_tier_word(*v.as_string()) : config::Read<config::Tier>(std::unexpected(config::ReadError("tier")));
      if (!t) return std::nullopt;
      tiers.push_back(*t);
    }
    set.tiers = std::move(tiers);
  }
  if (auto it = o.find("coexist"); it != o.end() && it->second.is_bool()) set.coexist = std::get<bool>(it->second.v);
  if (auto it = o.find("ram_gib"); it != o.end() && std::holds_alternative<double>(it->second.v))
    set.ram_gib = std::get<double>(it->second.v);
  return set;
}

PyObject* json_result(const json::Value& v) {
  const std::string out = json::write(v);
  return PyUnicode_FromStringAndSize(out.data(), Py_ssize_t(out.size()));
}

// The outcome of a load as JSON: {"config": dump, "builtin_backend_only", "project_origin": [...],
// "notices": [...]} or {"error": text, "notices": [...]}, with `more` added.
PyObject* outcome_json(const config::Loaded<config::Config>& result, json::Array notices, json::Object more = {}) {
  json::Object out = std::move(more);
  out["notices"] = std::move(notices);
  if (!result) {
    out["error"] = text::utf8_lossy(result.error().text());
    return json_result(out);
  }
  auto dump = config::RecordOf<config::Config>::write<json::Value>(*result);
  out["config"] = dump ? std::move(*dump) : json::Value(dump.error());
  out["builtin_backend_only"] = result->builtin_backend_only;
  json::Array origin;
  for (const auto& e : result->mcp_servers) origin.emplace_back(e.project_origin);
  out["project_origin"] = std::move(origin);
  return json_result(out);
}

config::WarningSink collect_into(json::Array& notices) {
  return [&notices](config::ConfigWarning w) {
    notices.push_back(json::Object{{"text", text::utf8_lossy(w.text)}, {"level", std::uint64_t(w.level)}});
  };
}

// config_resolve(overrides_json=None) -> str: stores the override set (an object, or null for
// none) in the slot, resolves, and gives the outcome with "events": [...].
PyObject* config_resolve(PyObject*, PyObject* args) {
  const char* overrides_text = nullptr;
  if (!PyArg_ParseTuple(args, "|z", &overrides_text)) return nullptr;
  std::optional<backend::BackendOverrides> set;
  if (overrides_text) {
    auto parsed = json::parse(overrides_text);
    if (!parsed || !parsed->as_object() || !(set = overrides_from(*parsed->as_object()))) {
      PyErr_SetString(PyExc_ValueError, "overrides: a JSON object of override fields");
      return nullptr;
    }
  }
  backend::store_backend_overrides(set);
  config::set_config_event_sink(&collect_event);
  events().clear();
  json::Array notices;
  auto result = config::resolve_config(collect_into(notices));
  config::set_config_event_sink(nullptr);
  return outcome_json(result, std::move(notices), json::Object{{"events", json::Array(events())}});
}

// config_load_replacing(target, replacement, before=None) -> str: the layered load, during which
// `replacement` is renamed over `target` just before the loader's first call through its
// file-system seam (after the walk has found and judged the project file, before any layer file
// is read), or, with `before` (a call's name: "rename", "write", ...), just before the first such
// call that names a file of the target's name. Gives the outcome as config_resolve does (without
// events).
PyObject* config_load_replacing(PyObject*, PyObject* args) {
  const char* target = nullptr;
  const char* replacement = nullptr;
  const char* before = nullptr;
  if (!PyArg_ParseTuple(args, "ss|z", &target, &replacement, &before)) return nullptr;
  os::FaultFileSystem files(config::path_parent(target));
  const std::string name = "/" + config::path_file_name(target).value_or("");
  bool replaced = false;
  int rename_error = 0;
  files.before_each_call([&](std::uint64_t, os::FileSystem::Call call) {
    if (replaced) return;
    if (before && (os::call_name(call) != before || !files.log().back().second.ends_with(name))) return;
    replaced = true;
    if (std::rename(replacement, target) != 0) rename_error = errno;
  });
  json::Array notices;
  auto result = config::load_layered_config(collect_into(notices), files);
  if (rename_error != 0 || !replaced) {
    PyErr_SetString(PyExc_OSError, replaced ? "the replacement could not be renamed"
                                              : before ? "the loader made no such call"
                                                       : "the loader made no file call");
    return nullptr;
  }
  return outcome_json(result, std::move(notices));
}

PyObject* config_host_is_local(PyObject*, PyObject* args) {
  const char* host = nullptr;
  Py_ssize_t size = 0;
  if (!PyArg_ParseTuple(args, "s#", &host, &size)) return nullptr;
  return PyBool_FromLong(backend::host_is_local(std::string_view(host, std::size_t(size))));
}

PyObject* config_endpoint_is_local(PyObject*, PyObject* args) {
  const char* endpoint = nullptr;
  Py_ssize_t size = 0;
  if (!PyArg_ParseTuple(args, "z#", &endpoint, &size)) return nullptr;
  if (!endpoint) return PyBool_FromLong(backend::endpoint_host_is_local(std::nullopt));
  return PyBool_FromLong(backend::endpoint_host_is_local(std::string_view(endpoint, std::size_t(size))));
}

}  // namespace

DORV_TESTHOOK("config_resolve", METH_VARARGS, config_resolve);
DORV_TESTHOOK("config_load_replacing", METH_VARARGS, config_load_replacing);
DORV_TESTHOOK("config_host_is_local", METH_VARARGS, config_host_is_local);
DORV_TESTHOOK("config_endpoint_is_local", METH_VARARGS, config_endpoint_is_local);
