// A backend entry: one element of `backends` or a backend drop-in file, with its
// `provenance` table. No key is required and unknown keys are ignored; `capability`
// (capability.hpp) refuses unknown keys.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dorv-core/src/config/capability.hpp"
#include "dorv-core/src/config/record.hpp"
#include "dorv-core/src/config/words.hpp"

namespace dorv_core::config {

// Where a backend entry's probed values came from. The same keys form a probe record's
// `provenance`, which refuses unknown keys (probe_record.hpp).
struct BackendProvenance {
  std::optional<std::string> source;
  std::optional<std::string> probed;
  std::optional<bool> derived_serving;
  static const RecordSpec<BackendProvenance>& spec();
  bool operator==(const BackendProvenance&) const = default;
};

struct BackendConfig {
  std::string name;
  std::string endpoint;
  std::uint64_t slots = 1;  // never 0
  std::optional<std::string> model;
  std::optional<std::string> model_path;
  std::vector<Tier> tiers;
  std::optional<BackendKind> kind;
  std::optional<OpenAiApi> api;
  std::optional<std::string> api_key_file;
  std::optional<std::string> api_key_env;
  std::optional<ServingMode> serving;
  std::optional<ManagedMode> managed;
  std::optional<BackendEngine> engine;
  std::optional<std::string> host;
  std::optional<bool> coexist;
  std::optional<double> ram_gib;
  std::optional<std::string> card;
  std::optional<Capability> capability;
  std::optional<BackendProvenance> provenance;
  static const RecordSpec<BackendConfig>& spec();
  bool operator==(const BackendConfig&) const = default;
};

// A list of `Tier` words (a backend's or provider's `tiers`, `default_tier_order`), kept
// in the order written, repeats included.
using TierList = ListOf<EnumOf<Tier>>;

Read<std::size_t> match_backend_provenance_key(std::string_view key);
Read<BackendProvenance> read_backend_provenance_from_value(toml::Node& value);
Read<BackendProvenance> read_backend_provenance_from_document(const toml::Value& value);
Read<std::size_t> match_backend_config_key(std::string_view key);
Read<BackendConfig> read_backend_config_from_value(toml::Node& value);
Read<BackendConfig> read_backend_config_from_document(const toml::Value& value);
Read<std::vector<BackendConfig>> read_backend_config_list_from_value(toml::Node& value);
Read<std::vector<Tier>> read_tier_list_from_value(toml::Node& value);
Read<std::vector<Tier>> read_tier_list_from_document(const toml::Value& value);

}  // namespace dorv_core::config
