// The named tables `permission_presets`, `modes` and `profiles`: one record per name, kept
// in byte order of the name. No key is required; unknown keys are ignored.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dorv-core/src/config/record.hpp"
#include "dorv-core/src/config/scope_spec.hpp"
#include "dorv-core/src/config/words.hpp"

namespace dorv_core::config {

// A permission preset. When its keys are absent it is not read-only, has no exec allowances and no
// denials, and fs_read and max_calls stay empty.
struct NamedPermissionPreset {
  std::optional<ScopeSpec> fs_read;
  bool readonly = false;
  std::vector<std::string> exec_allow;
  std::vector<std::string> deny;
  std::optional<std::uint64_t> max_calls;
  static const RecordSpec<NamedPermissionPreset>& spec();
  bool operator==(const NamedPermissionPreset&) const = default;
};

// A mode refers to a skill, a preset and a framing only by text; reading it does not look the
// names up.
struct ModeConfig {
  std::optional<std::string> skill;
  std::optional<std::string> preset;
  std::optional<std::string> framing;
  static const RecordSpec<ModeConfig>& spec();
  bool operator==(const ModeConfig&) const = default;
};

// Defaults used when a `verify_gate` table is present but leaves a key out.
struct VerifyGateKnobs {
  SurfaceMatch surface_match = SurfaceMatch::Exact;
  VerifyGateTier tier = VerifyGateTier::RevertRetry;
  static const RecordSpec<VerifyGateKnobs>& spec();
  bool operator==(const VerifyGateKnobs&) const = default;
};

// Two retries unless `max_retries` says otherwise.
struct RetryKnobs {
  std::uint32_t max_retries = 2;
  static const RecordSpec<RetryKnobs>& spec();
  bool operator==(const RetryKnobs&) const = default;
};

// A profile's knobs stay empty unless their sub-tables appear in the file.
struct ProfileConfig {
  std::vector<std::string> techniques;
  std::optional<VerifyGateKnobs> verify_gate;
  std::optional<RetryKnobs> retry;
  static const RecordSpec<ProfileConfig>& spec();
  bool operator==(const ProfileConfig&) const = default;
};

using PresetMap = MapOf<RecordOf<NamedPermissionPreset>>;
using ModeMap = MapOf<RecordOf<ModeConfig>>;
using ProfileMap = MapOf<RecordOf<ProfileConfig>>;

// Key matchers for the three named records, returning a field's index in the record's spec.
Read<std::size_t> match_named_permission_preset_key(std::string_view key);
Read<std::size_t> match_mode_config_key(std::string_view key);
Read<std::size_t> match_profile_config_key(std::string_view key);
// The knob readers are separate so the nested `verify_gate` and `retry` tables can be read on
// their own, from the value tree or the document.
Read<VerifyGateKnobs> read_verify_gate_knobs_from_value(toml::Node& value);
Read<VerifyGateKnobs> read_verify_gate_knobs_from_document(const toml::Value& value);
Read<RetryKnobs> read_retry_knobs_from_value(toml::Node& value);
Read<RetryKnobs> read_retry_knobs_from_document(const toml::Value& value);
// The whole named tables.
Read<std::map<std::string, NamedPermissionPreset>> read_named_permission_preset_from_value(toml::Node& value);
Read<std::map<std::string, ModeConfig>> read_mode_config_from_value(toml::Node& value);
Read<std::map<std::string, ProfileConfig>> read_profile_config_from_value(toml::Node& value);

}  // namespace dorv_core::config
