// The `[smart_harness]` section: the switch, a frame directory, the model that serves the
// harness (an inline backend reference, or a device, a model name and a model path), the
// adjudication settings (absent: the built-in protocol's) and nine budgets. Unknown keys
// are refused; no key is required.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "dorv-core/src/config/adjudication_settings.hpp"
#include "dorv-core/src/config/backend_ref.hpp"
#include "dorv-core/src/config/record.hpp"

namespace dorv_core::config {

struct SmartHarnessConfig {
  bool enabled = false;
  std::optional<std::filesystem::path> frame_dir;
  std::optional<BackendRef> backend;
  std::optional<std::string> device;
  std::optional<std::string> model;
  std::optional<std::filesystem::path> model_path;
  AdjudicationSettings adjudication;
  std::uint64_t max_catalog_entries = 64;
  std::uint64_t max_fetched_bytes = 4194304;
  std::uint64_t max_dereferences = 32;
  std::uint64_t max_navigation_calls = 8;
  std::uint64_t max_retries = 2;
  std::uint64_t max_elapsed_ms = 30000;
  std::uint64_t max_history_nodes = 100000;
  std::uint64_t max_record_bytes = 67108864;
  std::uint64_t max_slice_bytes = 16384;
  static const RecordSpec<SmartHarnessConfig>& spec();
  bool operator==(const SmartHarnessConfig&) const = default;
};

Read<std::size_t> match_smart_harness_config_key(std::string_view key);
Read<SmartHarnessConfig> read_smart_harness_config_from_value(toml::Node& value);
Read<SmartHarnessConfig> read_smart_harness_config_from_document(const toml::Value& value);

}  // namespace dorv_core::config
