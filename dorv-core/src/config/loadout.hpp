// Loadouts (`loadouts.<name>` or a loadout drop-in file): a named set of choices and
// optional settings. No key is required and none has a default; unknown keys are ignored.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "dorv-core/src/config/record.hpp"

namespace dorv_core::config {

struct LoadoutSettings {
  std::optional<std::uint32_t> num_ctx;
  std::optional<std::string> framing;
  static const RecordSpec<LoadoutSettings>& spec();
  bool operator==(const LoadoutSettings&) const = default;
};

struct Loadout {
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> kit;
  std::optional<std::string> profile;
  std::optional<std::string> role;
  std::optional<LoadoutSettings> settings;
  static const RecordSpec<Loadout>& spec();
  bool operator==(const Loadout&) const = default;
};

// The loadouts by name, in byte order of the name.
using LoadoutMap = MapOf<RecordOf<Loadout>>;

Read<std::size_t> match_loadout_settings_key(std::string_view key);
Read<LoadoutSettings> read_loadout_settings_from_value(toml::Node& value);
Read<LoadoutSettings> read_loadout_settings_from_document(const toml::Value& value);
Read<std::size_t> match_loadout_key(std::string_view key);
Read<Loadout> read_loadout_from_document(const toml::Value& value);
// The whole `loadouts` table.
Read<std::map<std::string, Loadout>> read_loadout_from_value(toml::Node& value);

}  // namespace dorv_core::config
