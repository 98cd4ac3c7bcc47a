// The `merge` section: how the layered loader joins arrays of two layers.
#pragma once

#include "dorv-core/src/config/record.hpp"
#include "dorv-core/src/config/words.hpp"

namespace dorv_core::config {

struct MergeConfig {
  ArrayMergeMode arrays = ArrayMergeMode::Replace;
  static const RecordSpec<MergeConfig>& spec();
  bool operator==(const MergeConfig&) const = default;
};

Read<std::size_t> match_merge_config_key(std::string_view key);
Read<MergeConfig> read_merge_config_from_value(toml::Node& value);
Read<MergeConfig> read_merge_config_from_document(const toml::Value& value);

}  // namespace dorv_core::config
