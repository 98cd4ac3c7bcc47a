// The `permissions` table of `tui`: the tool-permission preset, extra allowances and the
// answers the prompts take by default.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dorv-core/src/config/record.hpp"
#include "dorv-core/src/config/words.hpp"

namespace dorv_core::config {

struct ToolPermissions {
  PermissionPreset preset = PermissionPreset::WorkspaceDev;
  std::vector<std::string> extra_exec;
  std::vector<std::string> net;
  bool prompt = false;
  // Only allow_once or deny.
  std::optional<PermissionDecision> prompt_default;
  // Never back or exit.
  PermissionDecision mcp_net_prompt_default = PermissionDecision::AllowOnce;
  static const RecordSpec<ToolPermissions>& spec();
  bool operator==(const ToolPermissions&) const = default;
};

Read<std::size_t> match_tool_permissions_key(std::string_view key);
Read<ToolPermissions> read_tool_permissions_from_value(toml::Node& value);
Read<ToolPermissions> read_tool_permissions_from_document(const toml::Value& value);

}  // namespace dorv_core::config
