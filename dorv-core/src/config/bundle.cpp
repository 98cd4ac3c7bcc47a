/*
 * Defines the key table for one bundle and the readers for a single bundle, the whole bundles
 * table and a families table. The spec is a static built on the first call. The whole table is
 * read through BundleMap, keyed by bundle name, and families through NamedStrings. Each reader
 * uses TreeFlavour for a node and DocumentFlavour for a const value.
 */
#include "dorv-core/src/config/bundle.hpp"

namespace dorv_core::config {

const RecordSpec<BundleConfig>& BundleConfig::spec() {
  using B = BundleConfig;
  static const RecordSpec<B> spec{
      "BundleConfig",
      {
          field<&B::about, String>("about", Presence::Optional),
          field<&B::applies_to, StringList, Mark::NonEmpty>("applies_to", Presence::Default),
          field<&B::default_profile, String>("default_profile", Presence::Optional),
          field<&B::families, NamedStrings, Mark::NonEmpty>("families", Presence::Default),
      },
  };
  return spec;
}

Read<std::size_t> match_bundle_config_key(std::string_view key) { return BundleConfig::spec().match_key(key); }
Read<BundleConfig> read_bundle_config_from_document(const toml::Value& value) {
  return RecordOf<BundleConfig>::read<DocumentFlavour>(value);
}
Read<std::map<std::string, BundleConfig>> read_bundle_config_from_value(toml::Node& value) {
  return BundleMap::read<TreeFlavour>(value);
}
Read<std::map<std::string, std::string>> read_bundle_families_from_value(toml::Node& value) {
  return NamedStrings::read<TreeFlavour>(value);
}
Read<std::map<std::string, std::string>> read_bundle_families_from_document(const toml::Value& value) {
  return NamedStrings::read<DocumentFlavour>(value);
}

}  // namespace dorv_core::config
