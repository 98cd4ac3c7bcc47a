// Test hooks for the configuration records: read any described record (or list or map of
// records) from TOML text in either flavour and give back its dump, or the error's message,
// key path and position; and write a record with the configuration writer.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "dorv-core/src/agentic/smart_harness/adjudication_protocol.hpp"
#include "dorv-core/src/config/adjudication_settings.hpp"
#include "dorv-core/src/config/backend_config.hpp"
#include "dorv-core/src/config/backend_names.hpp"
#include "dorv-core/src/config/backend_ref.hpp"
#include "dorv-core/src/config/bundle.hpp"
#include "dorv-core/src/config/capability.hpp"
#include "dorv-core/src/config/caveats.hpp"
#include "dorv-core/src/config/config.hpp"
#include "dorv-core/src/config/context_config.hpp"
#include "dorv-core/src/config/context_sections.hpp"
#include "dorv-core/src/config/crew.hpp"
#include "dorv-core/src/config/dgx_config.hpp"
#include "dorv-core/src/config/discovery.hpp"
#include "dorv-core/src/config/document_values.hpp"
#include "dorv-core/src/config/exposure_memory_agents.hpp"
#include "dorv-core/src/config/initiative_plan.hpp"
#include "dorv-core/src/config/intake.hpp"
#include "dorv-core/src/config/loadout.hpp"
#include "dorv-core/src/config/mcp_servers.hpp"
#include "dorv-core/src/config/merge_config.hpp"
#include "dorv-core/src/config/presets_modes_profiles.hpp"
#include "dorv-core/src/config/probe_record.hpp"
#include "dorv-core/src/config/providers.hpp"
#include "dorv-core/src/config/scratch_lifecycle_shell.hpp"
#include "dorv-core/src/config/smart_harness.hpp"
#include "dorv-core/src/config/tool_permissions.hpp"
#include "dorv-core/src/config/tools_logs_pricing.hpp"
#include "dorv-core/src/config/tui_config.hpp"
#include "platform/json/json.hpp"
#include "platform/toml/render.hpp"
#include "testhooks/hooks.hpp"

namespace {

namespace config = dorv_core::config;

// Returns a null "position" unless the error has one and source is given. Tree-flavour callers
// pass nullptr, so their errors never get a line or column. start and end are offsets into source,
// and line and column are derived from start.
json::Value error_json(const config::ReadError& e, const std::string* source) {
  json::Array path;
  for (const std::string& key : e.path()) path.emplace_back(key);
  json::Object out{{"message", e.message()}, {"path", std::move(path)}, {"position", nullptr}, {"rendered", e.render()}};
  if (e.position() && source) {
    const toml::LineColumn at = toml::line_column(*source, e.position()->start);
    out["position"] = json::Object{{"start", std::uint64_t(e.position()->start)},
                                   {"end", std::uint64_t(e.position()->end)},
                                   {"line", std::uint64_t(at.line)},
                                   {"column", std::uint64_t(at.column)}};
  }
  return json::Object{{"error", std::move(out)}};
}

// Floats go through the same Emit<json::Value>::floating as the record dumps, so both outputs
// print numbers alike. A date-time becomes its text.
json::Value node_json(const toml::Node& n) {
  switch (n.kind) {
    case toml::Kind::String: return json::Value(n.string);
    case toml::Kind::Integer: return json::Value(n.integer);
    case toml::Kind::Float: return config::Emit<json::Value>::floating(n.floating);
    case toml::Kind::Boolean: return json::Value(n.boolean);
    case toml::Kind::DateTime: return json::Value(n.datetime.text());
    case toml::Kind::Array: {
      json::Array out;
      for (const toml::Node& item : n.array) out.push_back(node_json(item));
      return out;
    }
    case toml::Kind::Table: {
      json::Object out;
      for (const toml::NodeEntry& e : n.table) out[e.key] = node_json(e.value);
      return out;
    }
  }
  // A kind outside the cases above yields JSON null.
  return nullptr;
}

struct Request {
  // true for the "document" flavour, false for "tree"; config_read sets it from the flavour
  // argument.
  bool document = true;
  std::string text;
  std::optional<std::string> key;  // the root entry to read; none: the root table itself
  bool write = false;              // also write the record and read the written tree back
};

// A check run on what was read (the backend name check).
template <class T>
using Check = std::function<std::optional<std::string>(const T&)>;

// A write failure becomes {"dump_error": message} in place of the dump, so the rest of the result
// is still returned.
template <class Rd>
json::Value dump(const typename Rd::T& value) {
  auto d = Rd::template write<json::Value>(value);
  return d ? std::move(*d) : json::Value(json::Object{{"dump_error", d.error()}});
}

// Writes the record as a TOML tree and reads that tree back with the tree flavour, so a test can
// compare the round trip with the first dump.
template <class Rd>
json::Value written(const typename Rd::T& value) {
  auto tree = Rd::template write<toml::Node>(value);
  if (!tree) return json::Object{{"write_error", tree.error()}};
  json::Value out = json::Object{{"written", node_json(*tree)}};
  // No source text exists for a written tree, so a reread error has a null position.
  auto again = Rd::template read<config::TreeFlavour>(*tree);
  (*out.as_object())["reread"] = again ? dump<Rd>(*again) : error_json(again.error(), nullptr);
  return out;
}

// The check runs before anything is dumped. Its error mirrors error_json's shape with an empty
// path and a null position, adds "check": true, and has no "rendered".
template <class Rd>
json::Value finish(const typename Rd::T& value, const Request& req, const Check<typename Rd::T>& check) {
  if (check)
    if (auto fault = check(value)) return json::Object{{"error", json::Object{{"message", *fault}, {"path", json::Array{}}, {"position", nullptr}, {"check", true}}}};
  json::Value out = json::Object{{"value", dump<Rd>(value)}};
  if (req.write) (*out.as_object())["write"] = written<Rd>(value);
  return out;
}

// The text is parsed first, and parse errors carry positions into req.text. After that, the
// flavour chooses between reading the document's own values and first converting the whole root
// into a toml::Node table.
template <class Rd>
json::Value read(const Request& req, const Check<typename Rd::T>& check = {}) {
  auto doc = config::parse_document(req.text);
  if (!doc) return error_json(doc.error(), &req.text);
  if (req.document) {
    const toml::Value* v = &doc->root;
    if (req.key) {
      const toml::Entry* e = doc->root.find(*req.key);
      // An absent key is reported as {"missing": key} rather than as a read error.
      if (!e) return json::Object{{"missing", *req.key}};
      v = &e->value;
    }
    auto r = Rd::template read<config::DocumentFlavour>(*v);
    if (!r) {
      // With a key, the error is given the entry value's span and the key is prefixed to its path,
      // so the path starts from the root.
      if (req.key) r.error().place(v->span).prefix_key(*req.key);
      // Attaching the document's source lets render() quote the text; positions are resolved
      // against doc->source.
      r.error().attach_document(std::make_shared<const std::string>(doc->source));
      return error_json(r.error(), &doc->source);
    }
    return finish<Rd>(*r, req, check);
  }
  // The entire root is converted even when only one key is read, so a fault anywhere in the
  // document fails here.
  auto tree = config::read_toml_table_from_document(doc->root);
  if (!tree) return error_json(tree.error(), &doc->source);
  toml::Node* v = &*tree;
  if (req.key) {
    v = tree->find(*req.key);
    if (!v) return json::Object{{"missing", *req.key}};
  }
  auto r = Rd::template read<config::TreeFlavour>(*v);
  if (!r) {
    // Only the key is prefixed here; tree errors carry no span to place.
    if (req.key) r.error().prefix_key(*req.key);
    return error_json(r.error(), nullptr);
  }
  return finish<Rd>(*r, req, check);
}

// The text entry points of backend drop-in files (document only, the root table).
template <class T>
json::Value read_file(const Request& req, config::Read<T> (*reader)(std::string)) {
  // The whole text goes to the file reader; key, write and any check are ignored.
  auto r = reader(req.text);
  if (!r) return error_json(r.error(), &req.text);
  return json::Object{{"value", dump<config::RecordOf<T>>(*r)}};
}

using Reader = json::Value (*)(const Request&);

template <class R>
json::Value record(const Request& req) {
  // Wraps R in RecordOf so that every record reader fits the common Reader signature; value takes
  // a reader type as it is.
  return read<config::RecordOf<R>>(req);
}
template <class Rd>
json::Value value(const Request& req) {
  return read<Rd>(req);
}

json::Value checked_backends(const Request& req) {
  using Backends = config::ListOf<config::RecordOf<config::BackendConfig>>;
  // The list is read first, and validate_backend_names runs only on a successful read; its error
  // string becomes the check fault.
  return read<Backends>(req, [](const std::vector<config::BackendConfig>& list) -> std::optional<std::string> {
    auto r = config::backend::validate_backend_names(list);
    if (r) return std::nullopt;
    return r.error();
  });
}

const std::map<std::string, Reader, std::less<>>& readers() {
  using namespace dorv_core::config;
  // Built once, on the first call. std::less<> lets config_read look names up with a string_view.
  // The capture-free lambdas convert to Reader pointers.
  static const std::map<std::string, Reader, std::less<>> table{
      {"AdjudicationSettings", &record<AdjudicationSettings>},
      {"AgentsConfig", &record<AgentsConfig>},
      {"Config", &record<Config>},
      {"ContextConfig", &record<ContextConfig>},
      {"ConversationsConfig", &record<ConversationsConfig>},
      {"Discovery", &record<Discovery>},
      {"InitiativeConfig", &record<InitiativeConfig>},
      {"InitiativeRounds", &record<InitiativeRounds>},
      {"IntakeConfig", &record<IntakeConfig>},
      {"LogConfig", &record<LogConfig>},
      {"MemoryConfig", &record<MemoryConfig>},
      {"ModelRate", &record<ModelRate>},
      {"NetworkConfig", &record<NetworkConfig>},
      {"NoProgressRounds", &record<NoProgressRounds>},
      {"PhaseCommands", &record<PhaseCommands>},
      {"PlanConfig", &record<PlanConfig>},
      {"PlanPruneConfig", &record<PlanPruneConfig>},
      {"PricingConfig", &record<PricingConfig>},
      {"ScratchConfig", &record<ScratchConfig>},
      {"ShellConfig", &record<ShellConfig>},
      {"SkillsConfig", &record<SkillsConfig>},
      {"TokenEstimation", &record<TokenEstimation>},
      {"ToolExposureConfig", &record<ToolExposureConfig>},
      {"ToolsConfig", &record<ToolsConfig>},
      {"ApiSurfaceConfig", &record<ApiSurfaceConfig>},
      {"BackendConfig", &record<BackendConfig>},
      {"BackendProvenance", &record<BackendProvenance>},
      {"BackendRef", &record<BackendRef>},
      {"BundleConfig", &record<BundleConfig>},
      {"Capability", &record<Capability>},
      {"Caveats", &record<Caveats>},
      {"ContextFeatures", &record<ContextFeatures>},
      {"Crew", &record<Crew>},
      {"CrewBudgets", &record<CrewBudgets>},
      {"CrewPolicyConfig", &record<CrewPolicyConfig>},
      {"DgxConfig", &record<DgxConfig>},
      {"DgxFormation", &record<DgxFormation>},
      {"DgxNode", &record<DgxNode>},
      {"Loadout", &record<Loadout>},
      {"LoadoutSettings", &record<LoadoutSettings>},
      {"MergeConfig", &record<MergeConfig>},
      {"ModelTuning", &record<ModelTuning>},
      {"ProbeRecord", &record<ProbeRecord>},
      {"ProviderConfig", &record<ProviderConfig>},
      {"SemanticConfig", &record<SemanticConfig>},
      {"SmartHarnessConfig", &record<SmartHarnessConfig>},
      {"ToolPermissions", &record<ToolPermissions>},
      {"TuiConfig", &record<TuiConfig>},
      {"McpServerEntry", &record<McpServerEntry>},
      {"ModeConfig", &record<ModeConfig>},
      {"NamedPermissionPreset", &record<NamedPermissionPreset>},
      {"ProfileConfig", &record<ProfileConfig>},
      {"RetryKnobs", &record<RetryKnobs>},
      {"VerifyGateKnobs", &record<VerifyGateKnobs>},
      {"mcp_servers", &value<ListOf<RecordOf<McpServerEntry>>>},
      {"modes", &value<ModeMap>},
      {"permission_presets", &value<PresetMap>},
      {"profiles", &value<ProfileMap>},
      {"secrets", &value<SecretMap>},
      {"backends", &value<ListOf<RecordOf<BackendConfig>>>},
      {"bundles", &value<BundleMap>},
      {"crews", &value<CrewMap>},
      {"families", &value<NamedStrings>},
      {"formations", &value<ListOf<RecordOf<DgxFormation>>>},
      {"loadouts", &value<LoadoutMap>},
      {"model_tuning", &value<ListOf<RecordOf<ModelTuning>>>},
      {"nodes", &value<ListOf<RecordOf<DgxNode>>>},
      {"ports", &value<PortList>},
      {"providers", &value<ListOf<RecordOf<ProviderConfig>>>},
      {"tiers", &value<TierList>},
      {"checked_backends", &checked_backends},
      {"backend_file", [](const Request& req) { return read_file<BackendConfig>(req, &read_backend_config_from_str); }},
      {"probe_file", [](const Request& req) { return read_file<ProbeRecord>(req, &read_probe_record_from_str); }},
  };
  // The map orders names by string comparison, so config_readers lists them sorted, not in the
  // order written above.
  return table;
}

// config_read(reader, flavour, text, key=None, write=False) -> str: a JSON object holding
// "value" (the dump) or "error" (message, path, position, rendered); with write, also
// "write": the written tree and the record read back from it, or the write error.
PyObject* config_read(PyObject*, PyObject* args) {
  const char* name = nullptr;
  const char* flavour = nullptr;
  const char* text = nullptr;
  Py_ssize_t size = 0;
  const char* key = nullptr;
  int write = 0;
  // Arguments are name, flavour, text with its length, an optional key that may be None (left
  // null), and write as a truth value.
  if (!PyArg_ParseTuple(args, "sss#|zp", &name, &flavour, &text, &size, &key, &write)) return nullptr;
  auto reader = readers().find(std::string_view(name));
  // The reader is looked up before the flavour is checked, so an unknown name raises KeyError even
  // when the flavour is also wrong.
  if (reader == readers().end()) {
    PyErr_Format(PyExc_KeyError, "no reader %s", name);
    return nullptr;
  }
  Request req;
  req.document = std::string_view(flavour) == "document";
  // Any flavour other than "document" or "tree" raises ValueError.
  if (!req.document && std::string_view(flavour) != "tree") {
    PyErr_SetString(PyExc_ValueError, "flavour is document or tree");
    return nullptr;
  }
  // The text is copied by length, so embedded NUL bytes survive.
  req.text.assign(text, std::size_t(size));
  if (key) req.key = key;
  req.write = write != 0;
  // The result goes back to Python as JSON text; the caller decodes it.
  const std::string out = json::write(reader->second(req));
  return PyUnicode_FromStringAndSize(out.data(), Py_ssize_t(out.size()));
}

// config_readers() -> list of the reader names.
PyObject* config_readers(PyObject*, PyObject*) {
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  for (const auto& [name, reader] : readers()) {
    PyObject* s = PyUnicode_FromStringAndSize(name.data(), Py_ssize_t(name.size()));
    // On failure the list and any new string are released, so nothing leaks before the error is
    // returned.
    if (!s || PyList_Append(list, s) < 0) {
      Py_XDECREF(s);
      Py_DECREF(list);
      return nullptr;
    }
    Py_DECREF(s);
  }
  return list;
}

// config_adjudication_protocol() -> str: the built-in adjudication protocol's text.
PyObject* config_adjudication_protocol(PyObject*, PyObject*) {
  // Returns the built-in protocol text unchanged, as a str.
  const std::string_view text = dorv_core::agentic::smart_harness::bundled_adjudication_protocol();
  return PyUnicode_FromStringAndSize(text.data(), Py_ssize_t(text.size()));
}

// config_default_write() -> str: the written built-in configuration as JSON.
PyObject* config_default_write(PyObject*, PyObject*) {
  auto tree = config::write_config_table(config::default_config());
  // If the default configuration cannot be written, the output is the error message as a JSON
  // string rather than a tree.
  const std::string out = json::write(tree ? node_json(*tree) : json::Value(tree.error()));
  return PyUnicode_FromStringAndSize(out.data(), Py_ssize_t(out.size()));
}

// Each line registers at static initialisation, before Python can call the hooks.
DORV_TESTHOOK("config_read", METH_VARARGS, config_read);
DORV_TESTHOOK("config_adjudication_protocol", METH_NOARGS, config_adjudication_protocol);
DORV_TESTHOOK("config_default_write", METH_NOARGS, config_default_write);
DORV_TESTHOOK("config_readers", METH_NOARGS, config_readers);

}  // namespace
