// The `[tui]` section: the terminal interface's presentation, limits of the agent loop,
// inference options, the tool permissions and a few switches. 33 keys, none required,
// unknown keys ignored; every key is defaulted on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dorv-core/src/config/record.hpp"
#include "dorv-core/src/config/tool_permissions.hpp"
#include "dorv-core/src/config/words.hpp"

namespace dorv_core::config {

// The absent value of `keep_alive`: "5m".
std::string default_keep_alive();

struct TuiConfig {
  std::optional<std::string> prompt;
  bool no_splash = false;
  bool mouse_viewport = false;
  EditMode edit_mode = EditMode::Nano;
  std::optional<std::string> prefix_key;
  std::optional<std::uint16_t> gutter;
  AutoOnOff footer = AutoOnOff::Auto;
  ColorMode color = ColorMode::Auto;
  ThinkingDisplay thinking = ThinkingDisplay::Fold;
  std::uint64_t tool_output_lines = 20;
  std::uint64_t spill_lines = 3;
  std::uint64_t time_marker_secs = 300;
  std::uint64_t max_tool_rounds = 40;
  std::uint64_t workflow_grace_rounds = 5;
  std::uint64_t narration_nudge_cap = 1;
  bool narration_intent_line = false;
  ToolPermissions permissions;
  std::optional<bool> debug;
  std::optional<bool> trace;
  std::optional<std::string> build_check_cmd;
  std::optional<std::uint32_t> num_ctx;
  std::optional<bool> real_context_discovery;
  std::uint64_t connect_timeout_secs = 5;
  std::uint64_t inference_timeout_secs = 120;
  std::string keep_alive = default_keep_alive();
  AutoOnOff markdown = AutoOnOff::Auto;
  std::uint64_t mid_loop_trim_threshold = 40;
  std::optional<std::uint64_t> mid_loop_trim_tokens;
  bool sanitize_mcp_server_names = true;
  std::vector<std::string> mcp_allow_insecure_hosts;
  bool allow_bang_escape = true;
  bool allow_shell_commands = true;
  bool allow_shell_mutations = false;
  static const RecordSpec<TuiConfig>& spec();
  bool operator==(const TuiConfig&) const = default;
};

Read<std::size_t> match_tui_config_key(std::string_view key);
Read<TuiConfig> read_tui_config_from_value(toml::Node& value);
Read<TuiConfig> read_tui_config_from_document(const toml::Value& value);

}  // namespace dorv_core::config
