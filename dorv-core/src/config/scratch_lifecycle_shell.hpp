// The `scratch` section (two directories), the `lifecycle` section (one command per phase)
// and the `shell` section. `scratch` and `lifecycle` refuse unknown keys, `shell` ignores
// them; every key is optional.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dorv-core/src/config/record.hpp"
#include "dorv-core/src/config/words.hpp"

namespace dorv_core::config {

struct ScratchConfig {
  std::optional<std::string> dir;
  std::optional<std::string> build_dir;
  static const RecordSpec<ScratchConfig>& spec();
  bool operator==(const ScratchConfig&) const = default;
};

struct PhaseCommands {
  std::optional<std::string> setup;
  std::optional<std::string> format;
  std::optional<std::string> lint;
  std::optional<std::string> test;
  std::optional<std::string> check;
  std::optional<std::string> clean;
  static const RecordSpec<PhaseCommands>& spec();
  bool operator==(const PhaseCommands&) const = default;
};

struct ShellConfig {
  std::optional<bool> windows_cmd;
  std::optional<ShellEngine> engine;
  std::optional<std::vector<std::string>> env_passthrough;  // an empty array is a present list
  static const RecordSpec<ShellConfig>& spec();
  bool operator==(const ShellConfig&) const = default;
};

Read<std::size_t> match_scratch_config_key(std::string_view key);
Read<ScratchConfig> read_scratch_config_from_value(toml::Node& value);
Read<ScratchConfig> read_scratch_config_from_document(const toml::Value& value);
Read<std::size_t> match_phase_commands_key(std::string_view key);
Read<PhaseCommands> read_phase_commands_from_value(toml::Node& value);
Read<PhaseCommands> read_phase_commands_from_document(const toml::Value& value);
Read<std::size_t> match_shell_config_key(std::string_view key);
Read<ShellConfig> read_shell_config_from_value(toml::Node& value);
Read<ShellConfig> read_shell_config_from_document(const toml::Value& value);

}  // namespace dorv_core::config
