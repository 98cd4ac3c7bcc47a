// Crews and the crew policy. A crew (`crews.<name>` or a crew drop-in file) names its
// planner (required) and optional roles, a role timeout and budgets. The `[crew]` section
// holds the clamp that bounds every crew; inside a present section an absent clamp
// restricts nothing. Unknown keys are ignored throughout.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dorv-core/src/config/caveats.hpp"
#include "dorv-core/src/config/record.hpp"

namespace dorv_core::config {

struct CrewBudgets {
  std::optional<std::uint32_t> max_attempts;
  std::optional<std::uint32_t> max_files_touched;
  std::optional<std::uint32_t> max_lines_changed;
  std::vector<std::string> require_human_review_on;
  static const RecordSpec<CrewBudgets>& spec();
  bool operator==(const CrewBudgets&) const = default;
};

struct Crew {
  std::string planner;
  std::optional<std::string> navigator;
  std::optional<std::string> triage;
  std::optional<std::string> loop;
  std::optional<std::uint64_t> role_timeout_secs;
  std::optional<std::string> test;
  std::optional<CrewBudgets> budgets;
  static const RecordSpec<Crew>& spec();
  bool operator==(const Crew&) const = default;
};

struct CrewPolicyConfig {
  Caveats clamp;  // default-constructed: every scope all, calls unlimited
  static const RecordSpec<CrewPolicyConfig>& spec();
  bool operator==(const CrewPolicyConfig&) const = default;
};

// The crews by name, in byte order of the name.
using CrewMap = MapOf<RecordOf<Crew>>;

Read<std::size_t> match_crew_budgets_key(std::string_view key);
Read<CrewBudgets> read_crew_budgets_from_value(toml::Node& value);
Read<CrewBudgets> read_crew_budgets_from_document(const toml::Value& value);
Read<std::size_t> match_crew_key(std::string_view key);
Read<Crew> read_crew_from_document(const toml::Value& value);
// The whole `crews` table.
Read<std::map<std::string, Crew>> read_crew_from_value(toml::Node& value);
Read<std::size_t> match_crew_policy_config_key(std::string_view key);
Read<CrewPolicyConfig> read_crew_policy_config_from_value(toml::Node& value);
Read<CrewPolicyConfig> read_crew_policy_config_from_document(const toml::Value& value);

}  // namespace dorv_core::config
