// The whole configuration: 34 top-level keys, every one optional, unknown ones ignored. An
// absent optional section holds no record; `discovery`, `network` and `agents` always hold
// one. The same description reads a whole document (`Config.load`), reads the merged value
// tree of the layered loader, and writes the value tree the loader uses as a base layer.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dorv-core/src/config/backend_config.hpp"
#include "dorv-core/src/config/bundle.hpp"
#include "dorv-core/src/config/context_config.hpp"
#include "dorv-core/src/config/crew.hpp"
#include "dorv-core/src/config/dgx_config.hpp"
#include "dorv-core/src/config/discovery.hpp"
#include "dorv-core/src/config/exposure_memory_agents.hpp"
#include "dorv-core/src/config/initiative_plan.hpp"
#include "dorv-core/src/config/intake.hpp"
#include "dorv-core/src/config/loadout.hpp"
#include "dorv-core/src/config/mcp_servers.hpp"
#include "dorv-core/src/config/merge_config.hpp"
#include "dorv-core/src/config/presets_modes_profiles.hpp"
#include "dorv-core/src/config/providers.hpp"
#include "dorv-core/src/config/record.hpp"
#include "dorv-core/src/config/scratch_lifecycle_shell.hpp"
#include "dorv-core/src/config/smart_harness.hpp"
#include "dorv-core/src/config/tools_logs_pricing.hpp"
#include "dorv-core/src/config/tui_config.hpp"

namespace dorv_core::config {

// A default-constructed Config holds what the readers give every absent key: no backend.
struct Config {
  std::vector<BackendConfig> backends;
  std::optional<std::string> default_backend;
  Discovery discovery;
  NetworkConfig network;
  std::vector<ProviderConfig> providers;
  std::optional<ScratchConfig> scratch;
  std::vector<Tier> default_tier_order{Tier::Fast, Tier::Standard, Tier::Complex, Tier::Review};
  std::optional<PhaseCommands> lifecycle;
  std::optional<DgxConfig> dgx;
  std::optional<TuiConfig> tui;
  std::optional<ShellConfig> shell;
  std::optional<IntakeConfig> intake;
  std::optional<SmartHarnessConfig> smart_harness;
  std::optional<ContextConfig> context;
  std::optional<ToolsConfig> tools;
  std::optional<InitiativeConfig> initiative;
  std::optional<ToolExposureConfig> tool_exposure;
  std::optional<PricingConfig> pricing;
  std::optional<MemoryConfig> memory;
  AgentsConfig agents;
  std::vector<McpServerEntry> mcp_servers;
  std::optional<LogConfig> logs;
  std::optional<SkillsConfig> skills;
  std::vector<ModelTuning> model_tuning;
  std::optional<ConversationsConfig> conversations;
  std::optional<MergeConfig> merge;
  std::map<std::string, NamedPermissionPreset> permission_presets;
  std::map<std::string, ModeConfig> modes;
  std::map<std::string, ProfileConfig> profiles;
  std::map<std::string, BundleConfig> bundles;
  std::map<std::string, Loadout> loadouts;
  std::map<std::string, Crew> crews;
  std::optional<CrewPolicyConfig> crew;
  std::optional<PlanConfig> plan;
  // Not a key: set by the layered loader, true when the backend list is the built-in backend
  // alone (also when no file exists and the built-in configuration stands).
  bool builtin_backend_only = false;
  static const RecordSpec<Config>& spec();
  bool operator==(const Config&) const = default;
};

// The built-in backend: "ollama" at $OLLAMA_HOST when it is set, valid UTF-8 and not empty
// (verbatim), otherwise at "http://127.0.0.1:11434"; model "llama3.1:8b", every tier, kind
// ollama. Reads the environment at each call.
BackendConfig default_backend_config();

// The built-in configuration: the reader's defaults with the built-in backend.
Config default_config();

Read<std::size_t> match_config_key(std::string_view key);
// The root table of one file's document; errors carry the document's text.
Read<Config> read_config_from_document(const toml::Document& document);
// The merged value tree of the layered loader.
Read<Config> read_config_from_value(toml::Node& value);
// The value tree of a configuration, by the writer's marks; fails with "u64 value was too
// large" or "path contains invalid UTF-8 characters".
Written<toml::Node> write_config_table(const Config& config);

}  // namespace dorv_core::config
