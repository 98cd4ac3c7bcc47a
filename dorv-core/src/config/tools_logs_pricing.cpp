/*
 * Declares the read specs of six records, each built once on its first call, listing key, member,
 * value reader and presence. Counts are read through Usize or U64, which accept the same range of
 * non-negative 64-bit integers and differ only in the expected name an error shows. ModelRate
 * alone marks its keys Required. PricingConfig reads a map from model name to ModelRate, so each
 * rate is read as a record of its own.
 */
#include "dorv-core/src/config/tools_logs_pricing.hpp"

namespace dorv_core::config {

const RecordSpec<ToolsConfig>& ToolsConfig::spec() {
  using T = ToolsConfig;
  static const RecordSpec<T> spec{
      "ToolsConfig",
      {
          field<&T::max_output_tokens, Usize>("max_output_tokens", Presence::Default),
          field<&T::output_head_tokens, Usize>("output_head_tokens", Presence::Default),
          field<&T::output_cap_chars_per_token, Usize>("output_cap_chars_per_token", Presence::Default),
      },
  };
  return spec;
}

// max_size_mb and max_age_days use U64 and the other two Usize; a value such as -1 fails either
// way.
const RecordSpec<LogConfig>& LogConfig::spec() {
  using L = LogConfig;
  static const RecordSpec<L> spec{
      "LogConfig",
      {
          field<&L::max_sessions, Usize>("max_sessions", Presence::Default),
          field<&L::max_size_mb, U64>("max_size_mb", Presence::Default),
          field<&L::max_age_days, U64>("max_age_days", Presence::Default),
          field<&L::keep_rotated, Usize>("keep_rotated", Presence::Default),
      },
  };
  return spec;
}

const RecordSpec<ConversationsConfig>& ConversationsConfig::spec() {
  using C = ConversationsConfig;
  static const RecordSpec<C> spec{
      "ConversationsConfig",
      {
          field<&C::max_per_workspace, Usize>("max_per_workspace", Presence::Default),
          field<&C::resume, Bool>("resume", Presence::Default),
      },
  };
  return spec;
}

const RecordSpec<SkillsConfig>& SkillsConfig::spec() {
  using S = SkillsConfig;
  static const RecordSpec<S> spec{
      "SkillsConfig",
      {
          field<&S::search, StringList, Mark::NonEmpty>("search", Presence::Default),
          field<&S::bundled_dir, String, Mark::NonEmpty>("bundled_dir", Presence::Default),
      },
  };
  return spec;
}

// F64 reads an integer rate such as 2 as 2.0.
const RecordSpec<ModelRate>& ModelRate::spec() {
  using M = ModelRate;
  static const RecordSpec<M> spec{
      "ModelRate",
      {
          field<&M::input_usd_per_1k, F64>("input_usd_per_1k", Presence::Required),
          field<&M::output_usd_per_1k, F64>("output_usd_per_1k", Presence::Required),
      },
  };
  return spec;
}

// MapOf reads overrides into a std::map, so they come out ordered by model name, and a failing
// rate has its model name put on the error path.
const RecordSpec<PricingConfig>& PricingConfig::spec() {
  static const RecordSpec<PricingConfig> spec{
      "PricingConfig",
      {field<&PricingConfig::overrides, MapOf<RecordOf<ModelRate>>, Mark::NonEmpty>("overrides", Presence::Default)},
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(ToolsConfig, tools_config)
DORV_CONFIG_RECORD_READERS(LogConfig, log_config)
DORV_CONFIG_RECORD_READERS(ConversationsConfig, conversations_config)
DORV_CONFIG_RECORD_READERS(SkillsConfig, skills_config)
DORV_CONFIG_RECORD_READERS(ModelRate, model_rate)
DORV_CONFIG_RECORD_READERS(PricingConfig, pricing_config)

}  // namespace dorv_core::config
