/*
 * Describes the two loadout records to the generic record reader. Each spec lists its fields by
 * key, value kind and presence, and is built once on first use as a function-local static. The
 * readers below hand a TOML value to that description, in the document flavour or the tree
 * flavour.
 */
#include "dorv-core/src/config/loadout.hpp"

namespace dorv_core::config {

const RecordSpec<LoadoutSettings>& LoadoutSettings::spec() {
  using S = LoadoutSettings;
  static const RecordSpec<S> spec{
      "LoadoutSettings",
      {
          field<&S::num_ctx, U32>("num_ctx", Presence::Optional),
          field<&S::framing, String>("framing", Presence::Optional),
      },
  };
  return spec;
}

const RecordSpec<Loadout>& Loadout::spec() {
  using L = Loadout;
  // Every field is Optional, so an absent key leaves its member empty instead of filling in a
  // value.
  static const RecordSpec<L> spec{
      "Loadout",
      {
          field<&L::provider, String>("provider", Presence::Optional),
          field<&L::model, String>("model", Presence::Optional),
          field<&L::kit, String>("kit", Presence::Optional),
          field<&L::profile, String>("profile", Presence::Optional),
          field<&L::role, String>("role", Presence::Optional),
          field<&L::settings, RecordOf<LoadoutSettings>>("settings", Presence::Optional),
      },
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(LoadoutSettings, loadout_settings)

Read<std::size_t> match_loadout_key(std::string_view key) { return Loadout::spec().match_key(key); }
Read<Loadout> read_loadout_from_document(const toml::Value& value) {
  return RecordOf<Loadout>::read<DocumentFlavour>(value);
}
// Despite its name, this reads the whole `loadouts` table as a map by name, not a single loadout.
Read<std::map<std::string, Loadout>> read_loadout_from_value(toml::Node& value) {
  return LoadoutMap::read<TreeFlavour>(value);
}

}  // namespace dorv_core::config
