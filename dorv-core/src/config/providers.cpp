/*
 * Describes the provider and model-tuning records once, as static specs, and exposes thin entry
 * points over the shared record, list and port readers. Each spec is built on first call and the
 * same object is returned after that. match_key, read_record and the list readers all reach it
 * through R::spec(). The value-tree entry points use TreeFlavour, and the document entry point
 * uses DocumentFlavour.
 */
#include "dorv-core/src/config/providers.hpp"

namespace dorv_core::config {

// Declaration order fixes each field's position in array form. For example, a two-element array
// leaves model optional and env_pass defaulted, then fails on tiers with invalid_length(4, "struct
// ProviderConfig with 5 elements"). In a table, env_pass left out keeps the empty list of the
// default-constructed record.
const RecordSpec<ProviderConfig>& ProviderConfig::spec() {
  using P = ProviderConfig;
  static const RecordSpec<P> spec{
      "ProviderConfig",
      {
          field<&P::name, String>("name", Presence::Required),
          field<&P::command, String>("command", Presence::Required),
          field<&P::model, String>("model", Presence::Optional),
          field<&P::env_pass, StringList>("env_pass", Presence::Default),
          field<&P::tiers, TierList>("tiers", Presence::Required),
      },
  };
  return spec;
}

// Only model is required; an absent key leaves its optional empty. The spec keeps the default
// unknown-key policy, so match_key returns 12, the field count, for any other key, and the table
// reader skips that key.
const RecordSpec<ModelTuning>& ModelTuning::spec() {
  using M = ModelTuning;
  static const RecordSpec<M> spec{
      "ModelTuning",
      {
          field<&M::model, String>("model", Presence::Required),
          field<&M::num_ctx, U32>("num_ctx", Presence::Optional),
          field<&M::context_window, U32>("context_window", Presence::Optional),
          field<&M::real_context_discovery, Bool>("real_context_discovery", Presence::Optional),
          field<&M::mid_loop_trim_threshold, Usize>("mid_loop_trim_threshold", Presence::Optional),
          field<&M::mid_loop_trim_tokens, Usize>("mid_loop_trim_tokens", Presence::Optional),
          field<&M::max_tool_rounds, Usize>("max_tool_rounds", Presence::Optional),
          field<&M::workflow_grace_rounds, Usize>("workflow_grace_rounds", Presence::Optional),
          field<&M::narration_nudge_cap, Usize>("narration_nudge_cap", Presence::Optional),
          field<&M::output_allowance, U32>("output_allowance", Presence::Optional),
          field<&M::overflow_retry, EnumOf<OverflowRetry>>("overflow_retry", Presence::Optional),
          field<&M::run_allowance, U32>("run_allowance", Presence::Optional),
      },
  };
  return spec;
}

Read<std::size_t> match_provider_config_key(std::string_view key) { return ProviderConfig::spec().match_key(key); }
Read<std::vector<ProviderConfig>> read_provider_config_from_value(toml::Node& value) {
  // Each list element is read as a table, as a positional array or, in a document, as a date-time.
  return ListOf<RecordOf<ProviderConfig>>::read<TreeFlavour>(value);
}
Read<std::size_t> match_model_tuning_key(std::string_view key) { return ModelTuning::spec().match_key(key); }
Read<std::vector<ModelTuning>> read_model_tuning_from_value(toml::Node& value) {
  return ListOf<RecordOf<ModelTuning>>::read<TreeFlavour>(value);
}
Read<std::vector<std::uint16_t>> read_port_list_from_value(toml::Node& value) {
  return PortList::read<TreeFlavour>(value);
}
Read<std::vector<std::uint16_t>> read_port_list_from_document(const toml::Value& value) {
  return PortList::read<DocumentFlavour>(value);
}

}  // namespace dorv_core::config
