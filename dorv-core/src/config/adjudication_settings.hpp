// The settings of the adjudication calls (`smart_harness.adjudication`). Every key may be
// left out and takes the built-in setting of the adjudication protocol, which a
// default-constructed record holds; unknown keys are refused.
#pragma once

#include <cstdint>
#include <string>

#include "dorv-core/src/config/record.hpp"

namespace dorv_core::config {

struct AdjudicationSettings {
  // The built-in settings (agentic/smart_harness/adjudication_protocol.hpp).
  AdjudicationSettings();
  // The fixed values below and empty texts, for the protocol reader to fill.
  struct Unfilled {};
  explicit AdjudicationSettings(Unfilled) {}

  bool composition_enabled = false;
  std::uint64_t composition_max_bytes = 262144;
  std::uint64_t timeout_ms = 30000;
  std::uint64_t max_calls = 64;
  std::uint64_t total_timeout_ms = 60000;
  std::uint64_t max_input_bytes = 65536;
  std::uint64_t max_output_bytes = 8192;
  std::uint32_t max_output_tokens = 4096;
  std::uint64_t initial_tool_bytes = 512;
  std::string system_instruction;
  std::string instruction;
  std::string navigation_instruction;
  std::string nudge;
  static const RecordSpec<AdjudicationSettings>& spec();
  bool operator==(const AdjudicationSettings&) const = default;
};

Read<std::size_t> match_adjudication_settings_key(std::string_view key);
Read<AdjudicationSettings> read_adjudication_settings_from_value(toml::Node& value);
Read<AdjudicationSettings> read_adjudication_settings_from_document(const toml::Value& value);

}  // namespace dorv_core::config
