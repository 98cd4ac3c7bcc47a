/*
 * Loads the configuration from up to two TOML layers, a base file and a project file, then adds
 * drop-ins and backend overrides. `read_layers` chooses built-in defaults, the base alone, or the
 * base and project merged. The project layer, and a base that is not trusted, lose their
 * operator-owned sections, and the MCP servers they bring are marked as project-origin.
 * `load_layered_config` then checks and stages backends, reads drop-ins from the configuration
 * directory and then the project's, applies the overlay and name checks, and settles
 * `builtin_backend_only` along the way. `resolve_config` publishes only a successful result.
 */
#include "dorv-core/src/config/layered_config.hpp"

#include <array>
#include <optional>

#include "dorv-core/src/config/backend/backend_checks.hpp"
#include "dorv-core/src/config/backend/backend_dropins.hpp"
#include "dorv-core/src/config/backend/backend_overlay.hpp"
#include "dorv-core/src/config/backend_names.hpp"
#include "dorv-core/src/config/config_paths.hpp"
#include "dorv-core/src/config/dropins.hpp"
#include "dorv-core/src/config/merge_layers.hpp"
#include "dorv-core/src/config/published_settings.hpp"
#include "platform/os/path_components.hpp"

namespace dorv_core::config {
namespace {

using error::CoreError;

// A slash is added only between a non-empty `dir` and `name`: "/etc/dorv" or "/etc/dorv/" with
// "backends" both give "/etc/dorv/backends", and an empty `dir` gives the bare name.
std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

// `merge.arrays` of a layer table, read by the same word reader as the `[merge]` section.
std::optional<ArrayMergeMode> merge_word(const toml::Node& table) {
  // A `merge` that is not a table, a missing `arrays`, or a word the reader rejects all give
  // nullopt, exactly as if nothing were set.
  const toml::Node* merge = table.find("merge");
  if (!merge || merge->kind != toml::Kind::Table) return std::nullopt;
  const toml::Node* arrays = merge->find("arrays");
  if (!arrays) return std::nullopt;
  toml::Node copy = *arrays;
  auto mode = read_array_merge_mode_from_value(copy);
  if (!mode) return std::nullopt;
  return *mode;
}

// The project's word wins whatever it says; the base counts only when it says Append. Base Append
// with no project word gives Append; base Append with project Replace gives Replace.
ArrayMergeMode merge_mode(const toml::Node& base, const toml::Node& project) {
  if (auto word = merge_word(project)) return *word;
  if (merge_word(base) == ArrayMergeMode::Append) return ArrayMergeMode::Append;
  return ArrayMergeMode::Replace;
}

Loaded<Config> read_stripped(toml::Node table) {
  // Operator sections are removed before parsing, so they are never read from this table; a parse
  // error is rendered into a config error.
  strip_operator_sections(table);
  auto config = read_config_from_value(table);
  if (!config) return std::unexpected(CoreError::config(config.error().render()));
  return std::move(*config);
}

// The base and project layers merged (the base table read, or the written defaults).
Loaded<Config> read_two_layers(const std::optional<BaseFile>& base, ProjectConfig& project,
                               const WarningSink& sink, os::FileSystem& fs) {
  toml::Node base_table;
  if (base) {
    auto t = read_config_table(base->path, sink, fs);
    if (!t) return std::unexpected(std::move(t.error()));
    base_table = std::move(*t);
    if (!base->trusted) strip_operator_sections(base_table);
  } else {
    // With no base file, the defaults are written out as a table so the merge always works on two
    // tables.
    auto t = write_config_table(default_config());
    if (!t) return std::unexpected(CoreError::config(t.error()));
    base_table = std::move(*t);
  }
  // The project file is read from the descriptor its trust test judged, through the migration;
  // one inside the configuration directory may be rewritten, as the base may, but only while its
  // name still names the file judged.
  auto project_table = project.file ? read_judged_config_table(project.path, project.file->get(), sink, fs)
                                    : Loaded<toml::Node>(std::unexpected(CoreError::io(core_io_error(project.file.error()))));
  // A project file that failed to open (the error held in `project.file`) or to read aborts the
  // whole load.
  if (!project_table) return std::unexpected(std::move(project_table.error()));
  const ArrayMergeMode mode = merge_mode(base_table, *project_table);
  // The project's `mcp_servers` are counted before the merge, and only when they form an array, to
  // find its entries afterwards.
  std::optional<std::size_t> project_servers;
  if (const toml::Node* servers = project_table->find("mcp_servers"); servers && servers->kind == toml::Kind::Array)
    project_servers = servers->array.size();
  // Stripped after the merge mode is read, so a project can never set operator-owned keys; only a
  // trusted base keeps them.
  strip_operator_sections(*project_table);
  toml::Node merged = merge_layers(std::move(base_table), std::move(*project_table), mode);
  auto config = read_config_from_value(merged);
  if (!config) return std::unexpected(CoreError::config(config.error().render()));
  if (project_servers) {
    auto& servers = config->mcp_servers;
    // With Append the project's servers come last: a base with 2 and a project with 3 give 5, so
    // `from` is 2 and entries 2 to 4 are marked. With Replace, or a list shorter than the count,
    // every entry is marked.
    const std::size_t from =
        mode == ArrayMergeMode::Append && servers.size() >= *project_servers ? servers.size() - *project_servers : 0;
    for (std::size_t i = from; i < servers.size(); ++i) servers[i].project_origin = true;
  }
  return std::move(*config);
}

// The configuration the TOML layers give.
Loaded<Config> read_layers(const std::optional<BaseFile>& base, std::optional<ProjectConfig>& project,
                           const WarningSink& sink, os::FileSystem& fs) {
  // With no file at all the defaults stand and only the built-in backend is offered.
  if (!project && !base) {
    Config defaults = default_config();
    defaults.builtin_backend_only = true;
    return defaults;
  }
  // Three cases: both layers merged, a trusted base read whole, or an untrusted base read with its
  // operator sections stripped.
  Loaded<Config> config = project               ? read_two_layers(base, *project, sink, fs)
                          : base->trusted       ? read_config_file(base->path, sink, fs)
                                                : [&]() -> Loaded<Config> {
                                                    auto t = read_config_table(base->path, sink, fs);
                                                    if (!t) return std::unexpected(std::move(t.error()));
                                                    return read_stripped(std::move(*t));
                                                  }();
  if (!config) return config;
  // An untrusted base is treated like project input: every server, including any merged from the
  // project, is marked as project-origin.
  if (base && !base->trusted)
    for (McpServerEntry& entry : config->mcp_servers) entry.project_origin = true;
  // A first value from the TOML backends alone; `load_layered_config` revises it after drop-ins
  // and the overlay.
  config->builtin_backend_only = config->backends.empty();
  return config;
}

}  // namespace

// Only top-level keys matching one of the twelve names exactly are removed; a non-table node is
// left unchanged.
void strip_operator_sections(toml::Node& table) {
  static constexpr std::array<std::string_view, 12> kOperatorOwned = {
      "providers", "lifecycle", "shell", "backends", "default_backend", "discovery",
      "dgx",       "scratch",   "network", "crews",  "loadouts",        "tui"};
  if (table.kind != toml::Kind::Table) return;
  std::erase_if(table.table, [](const toml::NodeEntry& e) {
    for (std::string_view key : kOperatorOwned)
      if (e.key == key) return true;
    return false;
  });
}

Loaded<Config> load_layered_config(const WarningSink& sink, os::FileSystem& fs) {
  const std::optional<BaseFile> base = find_base_file();
  std::optional<ProjectConfig> project_file = find_project_config(sink);
  std::optional<ProjectConfig> no_layer;
  // When the project file is the base file, it is read once as the base. `project_file` is still
  // kept for the project drop-ins below.
  const bool project_is_base = project_file && base && paths_equal(project_file->path, base->path);
  auto layered = read_layers(base, project_is_base ? no_layer : project_file, sink, fs);
  if (!layered) return layered;
  Config config = std::move(*layered);

  if (auto r = backend::check_configured_backends(config.backends, config.providers); !r)
    return std::unexpected(CoreError::config(std::move(r.error())));
  backend::StagedBackends staged;
  // Each backend is moved into staging with both optionals empty; `config.backends` is refilled
  // from the staging at the end.
  for (BackendConfig& b : config.backends) staged.entries.push_back({std::move(b), std::nullopt, std::nullopt});
  config.backends.clear();

  // The base directories of the drop-ins: the configuration directory, then the project's,
  // whose kind directories are read beneath its held descriptor.
  std::vector<std::pair<std::string, const ProjectDropins*>> bases;
  // The order of `bases` is the order drop-ins load: the configuration directory first, then the
  // project's.
  if (auto dir = config_dir()) bases.emplace_back(*dir, nullptr);
  std::optional<ProjectDropins> project_dropins;
  if (project_file) {
    // Kept in an optional that outlives the loops, so the pointer stored in `bases` stays valid.
    project_dropins = ProjectDropins{project_file->held.get(), &sink};
    bases.emplace_back(project_file->dir, &*project_dropins);
  }

  for (const auto& [dir, project] : bases) {
    // The project's drop-ins are read beneath its held directory descriptor; the configuration
    // directory passes -1.
    auto r = backend::load_backend_dropins(staged, join(dir, "backends"), {project != nullptr, &sink, project ? project->dir : -1});
    if (!r) return std::unexpected(CoreError::config(std::move(r.error())));
  }
  if (staged.dropin_staged) config.builtin_backend_only = false;
  // With nothing staged, the default backend is staged only when no providers are set, and the
  // built-in-only flag follows the same test.
  if (staged.entries.empty()) {
    config.builtin_backend_only = config.providers.empty();
    if (config.providers.empty()) backend::stage_default_backend(staged, default_backend_config());
  }
  for (const auto& [dir, project] : bases) load_bundle_dropins(config, join(dir, "bundles"), project);
  for (const auto& [dir, project] : bases) load_loadout_dropins(config, join(dir, "loadouts"), project);
  for (const auto& [dir, project] : bases) load_crew_dropins(config, join(dir, "crews"), project);
  for (const auto& [dir, project] : bases) load_dgx_node_dropins(config, join(dir, "dgx"), project);

  const std::optional<backend::BackendOverrides> overrides = backend::load_backend_overrides();
  backend::attach_probe_records(staged);
  auto outcome = backend::apply_backend_overlay(staged, overrides, config.default_backend);
  if (!outcome) return std::unexpected(CoreError::config(std::move(outcome.error())));
  // The name check runs on every resolution, after the drop-ins: a drop-in's stem is its name.
  std::vector<BackendConfig> names;
  names.reserve(staged.entries.size());
  for (const auto& s : staged.entries) names.push_back(s.config);
  if (auto r = backend::validate_backend_names(names); !r) return std::unexpected(CoreError::config(std::move(r.error())));
  // An applied overlay means configured backends exist, so the configuration is no longer
  // built-in-only.
  if (outcome->applied) config.builtin_backend_only = false;
  config.backends = backend::finish_staged_backends(staged);
  backend::record_overlay_target(config.default_backend, config.backends, *outcome);
  return config;
}

Loaded<Config> resolve_config(const WarningSink& sink) {
  auto config = load_layered_config(sink);
  // Settings are published only when loading succeeded; an error is returned unchanged.
  if (config) publish_resolved_settings(*config);
  return config;
}

}  // namespace dorv_core::config
