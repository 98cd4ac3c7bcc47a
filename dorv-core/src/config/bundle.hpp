// Bundles (`bundles.<name>` or a bundle drop-in file): a description, the names a bundle
// applies to, a default profile and a table of families. No key is required; unknown keys
// are ignored.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dorv-core/src/config/record.hpp"

namespace dorv_core::config {

struct BundleConfig {
  std::optional<std::string> about;
  std::vector<std::string> applies_to;
  std::optional<std::string> default_profile;
  std::map<std::string, std::string> families;  // by family name, in byte order
  static const RecordSpec<BundleConfig>& spec();
  bool operator==(const BundleConfig&) const = default;
};

// The bundles by name, in byte order of the name.
using BundleMap = MapOf<RecordOf<BundleConfig>>;

Read<std::size_t> match_bundle_config_key(std::string_view key);
Read<BundleConfig> read_bundle_config_from_document(const toml::Value& value);
// The whole `bundles` table.
Read<std::map<std::string, BundleConfig>> read_bundle_config_from_value(toml::Node& value);
Read<std::map<std::string, std::string>> read_bundle_families_from_value(toml::Node& value);
Read<std::map<std::string, std::string>> read_bundle_families_from_document(const toml::Value& value);

}  // namespace dorv_core::config
