/*
 * Field tables for the `[context]` record and its estimation sub-record. Each spec is built once,
 * on first call, as a function-local static. The reader macro at the end generates the key matcher
 * and both read functions from these specs.
 */
#include "dorv-core/src/config/context_config.hpp"

namespace dorv_core::config {
namespace {

// A percentage of the input ceiling: an unsigned 32-bit integer, 0 and everything from 100
// up silently read as 80.
struct CeilingPercent {
  using T = std::uint32_t;
  template <class F>
  static Read<T> read(typename F::In v) {
    auto pct = U32::read<F>(v);
    // Only a value that read successfully as a u32 is checked. Both 0 and anything from 100 up
    // become 80, so 150 reads as 80 while 42 stays 42. A read error passes through unchanged.
    if (pct && (*pct < 1 || *pct > 99)) return 80u;
    return pct;
  }
  template <class Out>
  static Written<Out> write(T v) {
    // Writing does no range check, so the stored value is written as it is.
    return U32::write<Out>(v);
  }
};

}  // namespace

const RecordSpec<TokenEstimation>& TokenEstimation::spec() {
  static const RecordSpec<TokenEstimation> spec{
      "TokenEstimation",
      {field<&TokenEstimation::chars_per_token, Usize>("chars_per_token", Presence::Default)},
  };
  return spec;
}

const RecordSpec<ContextConfig>& ContextConfig::spec() {
  using C = ContextConfig;
  static const RecordSpec<C> spec{
      "ContextConfig",
      {
          field<&C::manager, EnumOf<ContextManagerKind>>("manager", Presence::Default),
          field<&C::compaction_trigger_policy, EnumOf<CompactionTriggerPolicy>>("compaction_trigger_policy",
                                                                                 Presence::Default),
          field<&C::features, RecordOf<ContextFeatures>>("features", Presence::Default),
          field<&C::semantic, RecordOf<SemanticConfig>>("semantic", Presence::Default),
          field<&C::estimation, RecordOf<TokenEstimation>>("estimation", Presence::Default),
          field<&C::summary_input_cap_floor_chars, Usize>("summary_input_cap_floor_chars", Presence::Default),
          field<&C::api_surface, RecordOf<ApiSurfaceConfig>>("api_surface", Presence::Default),
          field<&C::input_ceiling_pct, CeilingPercent>("input_ceiling_pct", Presence::Default),
          field<&C::low_budget_pct, Usize>("low_budget_pct", Presence::Default),
      },
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(TokenEstimation, token_estimation)
DORV_CONFIG_RECORD_READERS(ContextConfig, context_config)

}  // namespace dorv_core::config
