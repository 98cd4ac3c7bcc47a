// The `[tool_exposure]`, `[memory]` and `[agents]` sections. Unknown keys are ignored;
// inside a present section absent keys take their defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dorv-core/src/config/record.hpp"
#include "dorv-core/src/config/words.hpp"

namespace dorv_core::config {

// The initializers are the defaults: a present `[tool_exposure]` section with no keys reads as
// Full, 15, 0 and true.
struct ToolExposureConfig {
  ToolExposureProfile profile = ToolExposureProfile::Full;
  std::uint16_t schema_budget_pct = 15;
  // Held in 64 bits and read through the Usize reader.
  std::uint64_t max_initial_tools = 0;
  bool supports_dynamic_catalog = true;
  static const RecordSpec<ToolExposureConfig>& spec();
  bool operator==(const ToolExposureConfig&) const = default;
};

// Every field except context_tokens and soul_file has a default; those two stay empty unless their
// keys are given.
struct MemoryConfig {
  // `provider` holds a MemoryWindow, read by that enumeration's words, and defaults to
  // RollingWindow.
  MemoryWindow provider = MemoryWindow::RollingWindow;
  std::uint64_t window = 20;
  std::optional<std::uint32_t> context_tokens;
  std::optional<std::string> soul_file;
  std::uint64_t note_nudge_interval = 10;
  bool extract_notes_on_close = false;
  MemoryDisclosure disclosure = MemoryDisclosure::Frozen;
  static const RecordSpec<MemoryConfig>& spec();
  bool operator==(const MemoryConfig&) const = default;
};

// Enabled by default.
struct AgentsConfig {
  bool enabled = true;
  std::optional<std::string> path;
  static const RecordSpec<AgentsConfig>& spec();
  bool operator==(const AgentsConfig&) const = default;
};

// For each section, three readers are declared: key matching, reading from a toml::Node tree, and
// reading from a parsed document value.
Read<std::size_t> match_tool_exposure_config_key(std::string_view key);
Read<ToolExposureConfig> read_tool_exposure_config_from_value(toml::Node& value);
Read<ToolExposureConfig> read_tool_exposure_config_from_document(const toml::Value& value);
Read<std::size_t> match_memory_config_key(std::string_view key);
Read<MemoryConfig> read_memory_config_from_value(toml::Node& value);
Read<MemoryConfig> read_memory_config_from_document(const toml::Value& value);
Read<std::size_t> match_agents_config_key(std::string_view key);
Read<AgentsConfig> read_agents_config_from_value(toml::Node& value);
Read<AgentsConfig> read_agents_config_from_document(const toml::Value& value);

}  // namespace dorv_core::config
