/*
 * Describes the top-level configuration record once, as an ordered list of fields. The same spec
 * drives key matching, the whole-document reader, the value-tree reader and the value-tree writer.
 * It also builds the built-in configuration, which is a default-constructed Config plus one
 * backend derived from the environment.
 */
#include "dorv-core/src/config/config.hpp"

#include <cstdlib>

#include "dorv-core/src/config/document_values.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_core::config {

const RecordSpec<Config>& Config::spec() {
  using C = Config;
  // Built once, on first call, as a function-local static. Each entry ties a member to its codec
  // and key: `Presence::Optional` leaves the std::optional member empty when the key is absent,
  // while `Presence::Default` keeps the member's default value.
  static const RecordSpec<C> spec{
      "Config",
      {
          field<&C::backends, ListOf<RecordOf<BackendConfig>>>("backends", Presence::Default),
          field<&C::default_backend, String>("default_backend", Presence::Optional),
          field<&C::discovery, RecordOf<Discovery>>("discovery", Presence::Default),
          field<&C::network, RecordOf<NetworkConfig>>("network", Presence::Default),
          field<&C::providers, ListOf<RecordOf<ProviderConfig>>>("providers", Presence::Default),
          field<&C::scratch, RecordOf<ScratchConfig>>("scratch", Presence::Optional),
          field<&C::default_tier_order, TierList>("default_tier_order", Presence::Default),
          field<&C::lifecycle, RecordOf<PhaseCommands>>("lifecycle", Presence::Optional),
          field<&C::dgx, RecordOf<DgxConfig>>("dgx", Presence::Optional),
          field<&C::tui, RecordOf<TuiConfig>>("tui", Presence::Optional),
          field<&C::shell, RecordOf<ShellConfig>>("shell", Presence::Optional),
          field<&C::intake, RecordOf<IntakeConfig>>("intake", Presence::Optional),
          field<&C::smart_harness, RecordOf<SmartHarnessConfig>>("smart_harness", Presence::Optional),
          field<&C::context, RecordOf<ContextConfig>>("context", Presence::Optional),
          field<&C::tools, RecordOf<ToolsConfig>>("tools", Presence::Optional),
          field<&C::initiative, RecordOf<InitiativeConfig>>("initiative", Presence::Optional),
          field<&C::tool_exposure, RecordOf<ToolExposureConfig>>("tool_exposure", Presence::Optional),
          field<&C::pricing, RecordOf<PricingConfig>>("pricing", Presence::Optional),
          field<&C::memory, RecordOf<MemoryConfig>>("memory", Presence::Optional),
          field<&C::agents, RecordOf<AgentsConfig>>("agents", Presence::Default),
          field<&C::mcp_servers, ListOf<RecordOf<McpServerEntry>>, Mark::NonEmpty>("mcp_servers", Presence::Default),
          field<&C::logs, RecordOf<LogConfig>>("logs", Presence::Optional),
          field<&C::skills, RecordOf<SkillsConfig>>("skills", Presence::Optional),
          field<&C::model_tuning, ListOf<RecordOf<ModelTuning>>, Mark::NonEmpty>("model_tuning", Presence::Default),
          field<&C::conversations, RecordOf<ConversationsConfig>>("conversations", Presence::Optional),
          field<&C::merge, RecordOf<MergeConfig>>("merge", Presence::Optional),
          field<&C::permission_presets, PresetMap, Mark::NonEmpty>("permission_presets", Presence::Default),
          field<&C::modes, ModeMap, Mark::NonEmpty>("modes", Presence::Default),
          field<&C::profiles, ProfileMap, Mark::NonEmpty>("profiles", Presence::Default),
          field<&C::bundles, BundleMap, Mark::NonEmpty>("bundles", Presence::Default),
          field<&C::loadouts, LoadoutMap, Mark::NonEmpty>("loadouts", Presence::Default),
          field<&C::crews, CrewMap, Mark::NonEmpty>("crews", Presence::Default),
          field<&C::crew, RecordOf<CrewPolicyConfig>>("crew", Presence::Optional),
          field<&C::plan, RecordOf<PlanConfig>>("plan", Presence::Optional),
      },
  };
  // Every caller shares this one instance, so each reader and the writer see the same key order.
  return spec;
}

BackendConfig default_backend_config() {
  BackendConfig backend;
  backend.name = "ollama";
  const char* host = std::getenv("OLLAMA_HOST");
  // OLLAMA_HOST is used only when it is set, not empty and valid UTF-8. An unset, empty or
  // non-UTF-8 value falls back to the loopback endpoint.
  backend.endpoint = host && *host && text::is_utf8(host) ? host : "http://127.0.0.1:11434";
  backend.model = "llama3.1:8b";
  // All four tiers, in the same order as Config's default_tier_order.
  backend.tiers = {Tier::Fast, Tier::Standard, Tier::Complex, Tier::Review};
  backend.kind = BackendKind::Ollama;
  return backend;
}

Config default_config() {
  Config config;
  // The only difference from a default-constructed Config is this one backend.
  config.backends.push_back(default_backend_config());
  return config;
}

// Resolves a key through the shared spec.
Read<std::size_t> match_config_key(std::string_view key) { return Config::spec().match_key(key); }

Read<Config> read_config_from_document(const toml::Document& document) {
  // Reads the document's root as a Config, so errors can be rendered against the document's text.
  return read_whole_document<RecordOf<Config>>(document);
}

// Reads a merged tree with the tree flavour, which can report faults differently from the document
// reader.
Read<Config> read_config_from_value(toml::Node& value) { return RecordOf<Config>::read<TreeFlavour>(value); }

// Builds a value tree from the spec's fields, for use as a base layer.
Written<toml::Node> write_config_table(const Config& config) { return RecordOf<Config>::write<toml::Node>(config); }

}  // namespace dorv_core::config
