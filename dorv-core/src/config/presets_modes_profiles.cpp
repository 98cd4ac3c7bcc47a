/*
 * Specs for the named permission presets, modes and profiles, and for the VerifyGateKnobs and
 * RetryKnobs nested in a profile. Each named table is read through PresetMap, ModeMap or
 * ProfileMap, which apply the record spec to every entry. The nested knobs get their own readers
 * from the macro; the three named records expose only key matching besides the whole-table
 * readers.
 */
#include "dorv-core/src/config/presets_modes_profiles.hpp"

namespace dorv_core::config {

const RecordSpec<NamedPermissionPreset>& NamedPermissionPreset::spec() {
  using P = NamedPermissionPreset;
  // fs_read goes through ScopeSpecReader, not a record reader, and stays empty when absent.
  // readonly, exec_allow and deny keep false and empty lists.
  static const RecordSpec<P> spec{
      "NamedPermissionPreset",
      {
          field<&P::fs_read, ScopeSpecReader>("fs_read", Presence::Optional),
          field<&P::readonly, Bool>("readonly", Presence::Default),
          field<&P::exec_allow, StringList>("exec_allow", Presence::Default),
          field<&P::deny, StringList>("deny", Presence::Default),
          field<&P::max_calls, U64>("max_calls", Presence::Optional),
      },
  };
  return spec;
}

const RecordSpec<ModeConfig>& ModeConfig::spec() {
  using M = ModeConfig;
  static const RecordSpec<M> spec{
      "ModeConfig",
      {
          field<&M::skill, String>("skill", Presence::Optional),
          field<&M::preset, String>("preset", Presence::Optional),
          field<&M::framing, String>("framing", Presence::Optional),
      },
  };
  return spec;
}

const RecordSpec<VerifyGateKnobs>& VerifyGateKnobs::spec() {
  using V = VerifyGateKnobs;
  // Absent knobs keep the member initialisers Exact and RevertRetry.
  static const RecordSpec<V> spec{
      "VerifyGateKnobs",
      {
          field<&V::surface_match, EnumOf<SurfaceMatch>>("surface_match", Presence::Default),
          field<&V::tier, EnumOf<VerifyGateTier>>("tier", Presence::Default),
      },
  };
  return spec;
}

const RecordSpec<RetryKnobs>& RetryKnobs::spec() {
  // An absent max_retries keeps 2.
  static const RecordSpec<RetryKnobs> spec{
      "RetryKnobs",
      {field<&RetryKnobs::max_retries, U32>("max_retries", Presence::Default)},
  };
  return spec;
}

const RecordSpec<ProfileConfig>& ProfileConfig::spec() {
  using P = ProfileConfig;
  // verify_gate and retry are optional records. A profile without them has no knobs at all, while
  // an empty table given for either yields the defaults above.
  static const RecordSpec<P> spec{
      "ProfileConfig",
      {
          field<&P::techniques, StringList, Mark::NonEmpty>("techniques", Presence::Default),
          field<&P::verify_gate, RecordOf<VerifyGateKnobs>>("verify_gate", Presence::Optional),
          field<&P::retry, RecordOf<RetryKnobs>>("retry", Presence::Optional),
      },
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(VerifyGateKnobs, verify_gate_knobs)
DORV_CONFIG_RECORD_READERS(RetryKnobs, retry_knobs)

Read<std::size_t> match_named_permission_preset_key(std::string_view key) {
  return NamedPermissionPreset::spec().match_key(key);
}
Read<std::size_t> match_mode_config_key(std::string_view key) { return ModeConfig::spec().match_key(key); }
Read<std::size_t> match_profile_config_key(std::string_view key) { return ProfileConfig::spec().match_key(key); }
// Reads the whole `permission_presets` table into a map from name to preset, in byte order of the
// name.
Read<std::map<std::string, NamedPermissionPreset>> read_named_permission_preset_from_value(toml::Node& value) {
  return PresetMap::read<TreeFlavour>(value);
}
Read<std::map<std::string, ModeConfig>> read_mode_config_from_value(toml::Node& value) {
  return ModeMap::read<TreeFlavour>(value);
}
Read<std::map<std::string, ProfileConfig>> read_profile_config_from_value(toml::Node& value) {
  return ProfileMap::read<TreeFlavour>(value);
}

}  // namespace dorv_core::config
