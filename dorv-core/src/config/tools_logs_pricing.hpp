// The `tools`, `logs`, `conversations`, `skills` and `pricing` sections: limits, retention,
// search directories and per-model rates. Unknown keys are ignored; inside a present
// section every absent key takes its default.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dorv-core/src/config/record.hpp"

namespace dorv_core::config {

// Each count is read through Usize, so zero and any non-negative integer up to the 64-bit limit
// are taken; a negative number or a float is rejected.
struct ToolsConfig {
  // Stored as 64 bits to match what Usize returns, so nothing is narrowed on read.
  std::uint64_t max_output_tokens = 10000;
  std::uint64_t output_head_tokens = 1500;
  std::uint64_t output_cap_chars_per_token = 3;
  static const RecordSpec<ToolsConfig>& spec();
  bool operator==(const ToolsConfig&) const = default;
};

struct LogConfig {
  std::uint64_t max_sessions = 7;
  std::uint64_t max_size_mb = 0;
  std::uint64_t max_age_days = 0;
  std::uint64_t keep_rotated = 3;
  static const RecordSpec<LogConfig>& spec();
  bool operator==(const LogConfig&) const = default;
};

struct ConversationsConfig {
  std::uint64_t max_per_workspace = 100;
  // Read through Bool, which takes only a TOML boolean; a string "true" fails as the wrong kind.
  bool resume = false;
  static const RecordSpec<ConversationsConfig>& spec();
  bool operator==(const ConversationsConfig&) const = default;
};

struct SkillsConfig {
  // Read through StringList, where the first element that is not a string fails the whole list; an
  // absent key leaves it empty.
  std::vector<std::string> search;
  std::string bundled_dir;  // absent and empty are the same
  static const RecordSpec<SkillsConfig>& spec();
  bool operator==(const SkillsConfig&) const = default;
};

// US dollars per 1k tokens; both required.
struct ModelRate {
  // Read through F64, which takes floats and integers of 64-bit fit, e.g. 2 as 2.0.
  double input_usd_per_1k = 0;
  double output_usd_per_1k = 0;
  static const RecordSpec<ModelRate>& spec();
  bool operator==(const ModelRate&) const = default;
};

struct PricingConfig {
  // Kept in byte order of the names, the order MapOf writes them back.
  std::map<std::string, ModelRate> overrides;  // by model name
  static const RecordSpec<PricingConfig>& spec();
  bool operator==(const PricingConfig&) const = default;
};

// One trio per record: match a key, read from a mutable node, read from a const document value.
Read<std::size_t> match_tools_config_key(std::string_view key);
Read<ToolsConfig> read_tools_config_from_value(toml::Node& value);
Read<ToolsConfig> read_tools_config_from_document(const toml::Value& value);
Read<std::size_t> match_log_config_key(std::string_view key);
Read<LogConfig> read_log_config_from_value(toml::Node& value);
Read<LogConfig> read_log_config_from_document(const toml::Value& value);
Read<std::size_t> match_conversations_config_key(std::string_view key);
Read<ConversationsConfig> read_conversations_config_from_value(toml::Node& value);
Read<ConversationsConfig> read_conversations_config_from_document(const toml::Value& value);
Read<std::size_t> match_skills_config_key(std::string_view key);
Read<SkillsConfig> read_skills_config_from_value(toml::Node& value);
Read<SkillsConfig> read_skills_config_from_document(const toml::Value& value);
Read<std::size_t> match_model_rate_key(std::string_view key);
Read<ModelRate> read_model_rate_from_value(toml::Node& value);
Read<ModelRate> read_model_rate_from_document(const toml::Value& value);
Read<std::size_t> match_pricing_config_key(std::string_view key);
Read<PricingConfig> read_pricing_config_from_value(toml::Node& value);
Read<PricingConfig> read_pricing_config_from_document(const toml::Value& value);

}  // namespace dorv_core::config
