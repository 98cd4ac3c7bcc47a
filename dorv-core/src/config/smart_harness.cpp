/*
 * Builds, on first call, the key table of the smart_harness section: one row per member, naming
 * its key, the reader for its value and its presence, with unknown keys refused. The readers
 * generated at the end share this one spec.
 */
#include "dorv-core/src/config/smart_harness.hpp"

namespace dorv_core::config {

const RecordSpec<SmartHarnessConfig>& SmartHarnessConfig::spec() {
  using S = SmartHarnessConfig;
  static const RecordSpec<S> spec{
      "SmartHarnessConfig",
      {
          field<&S::enabled, Bool>("enabled", Presence::Default),
          field<&S::frame_dir, Path>("frame_dir", Presence::Optional),
          field<&S::backend, RecordOf<BackendRef>>("backend", Presence::Optional),
          field<&S::device, String>("device", Presence::Optional),
          field<&S::model, String>("model", Presence::Optional),
          field<&S::model_path, Path>("model_path", Presence::Optional),
          field<&S::adjudication, RecordOf<AdjudicationSettings>>("adjudication", Presence::Default),
          field<&S::max_catalog_entries, Usize>("max_catalog_entries", Presence::Default),
          field<&S::max_fetched_bytes, Usize>("max_fetched_bytes", Presence::Default),
          field<&S::max_dereferences, Usize>("max_dereferences", Presence::Default),
          field<&S::max_navigation_calls, Usize>("max_navigation_calls", Presence::Default),
          field<&S::max_retries, Usize>("max_retries", Presence::Default),
          field<&S::max_elapsed_ms, U64>("max_elapsed_ms", Presence::Default),
          field<&S::max_history_nodes, Usize>("max_history_nodes", Presence::Default),
          field<&S::max_record_bytes, Usize>("max_record_bytes", Presence::Default),
          field<&S::max_slice_bytes, Usize>("max_slice_bytes", Presence::Default),
      },
      UnknownKeys::Refuse,
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(SmartHarnessConfig, smart_harness_config)

}  // namespace dorv_core::config
