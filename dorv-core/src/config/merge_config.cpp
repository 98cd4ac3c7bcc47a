/*
 * Describes the `merge` section as one `arrays` key; without it the member keeps Replace.
 */
#include "dorv-core/src/config/merge_config.hpp"

namespace dorv_core::config {

const RecordSpec<MergeConfig>& MergeConfig::spec() {
  static const RecordSpec<MergeConfig> spec{
      "MergeConfig",
      {field<&MergeConfig::arrays, EnumOf<ArrayMergeMode>>("arrays", Presence::Default)},
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(MergeConfig, merge_config)

}  // namespace dorv_core::config
