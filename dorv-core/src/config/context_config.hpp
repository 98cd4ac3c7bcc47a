// The `[context]` section: the context manager, the compaction trigger, the nested
// feature, retrieval, estimation and API-surface tables (context_sections.hpp) and a few
// budgets. Unknown keys ignored; an `input_ceiling_pct` outside 1 to 99 is read as 80.
#pragma once

#include <cstdint>

#include "dorv-core/src/config/context_sections.hpp"
#include "dorv-core/src/config/record.hpp"
#include "dorv-core/src/config/words.hpp"

namespace dorv_core::config {

struct TokenEstimation {
  std::uint64_t chars_per_token = 4;
  static const RecordSpec<TokenEstimation>& spec();
  bool operator==(const TokenEstimation&) const = default;
};

struct ContextConfig {
  ContextManagerKind manager = ContextManagerKind::Standard;
  CompactionTriggerPolicy compaction_trigger_policy = CompactionTriggerPolicy::HeadroomAware;
  ContextFeatures features;
  SemanticConfig semantic;
  TokenEstimation estimation;
  std::uint64_t summary_input_cap_floor_chars = 8192;
  ApiSurfaceConfig api_surface;
  std::uint32_t input_ceiling_pct = 80;
  std::uint64_t low_budget_pct = 15;
  static const RecordSpec<ContextConfig>& spec();
  bool operator==(const ContextConfig&) const = default;
};

Read<std::size_t> match_token_estimation_key(std::string_view key);
Read<TokenEstimation> read_token_estimation_from_value(toml::Node& value);
Read<TokenEstimation> read_token_estimation_from_document(const toml::Value& value);
Read<std::size_t> match_context_config_key(std::string_view key);
Read<ContextConfig> read_context_config_from_value(toml::Node& value);
Read<ContextConfig> read_context_config_from_document(const toml::Value& value);

}  // namespace dorv_core::config
