/*
 * Field tables for the records nested under `[context]`: the feature switches, semantic retrieval,
 * and the API surface with its language packs and symbol rules. Each spec names its record and
 * lists fields with the key, the value reader and a Presence. Optional is paired with
 * std::optional members, and Default with members that carry an initial value in the header.
 * Language packs and symbol rules get no macro readers; their matchers and list readers are
 * written out, each in a TreeFlavour form over a toml::Node and a DocumentFlavour form over a
 * toml::Value.
 */
#include "dorv-core/src/config/context_sections.hpp"

namespace dorv_core::config {

const RecordSpec<ContextFeatures>& ContextFeatures::spec() {
  using C = ContextFeatures;
  static const RecordSpec<C> spec{
      "ContextFeatures",
      {
          field<&C::tool_offload, Bool>("tool_offload", Presence::Optional),
          field<&C::scratchpad, Bool>("scratchpad", Presence::Optional),
          field<&C::semantic, Bool>("semantic", Presence::Optional),
          field<&C::provenance, Bool>("provenance", Presence::Optional),
          field<&C::experiential, Bool>("experiential", Presence::Optional),
          field<&C::scheduled, Bool>("scheduled", Presence::Optional),
      },
  };
  return spec;
}

const RecordSpec<SemanticConfig>& SemanticConfig::spec() {
  using S = SemanticConfig;
  static const RecordSpec<S> spec{
      "SemanticConfig",
      {
          field<&S::embedding_model, String>("embedding_model", Presence::Default),
          field<&S::embedding_model_path, String>("embedding_model_path", Presence::Optional),
          field<&S::top_k, Usize>("top_k", Presence::Default),
          field<&S::embeddings_endpoint, String>("embeddings_endpoint", Presence::Optional),
          field<&S::embeddings_api, EnumOf<BackendKind>>("embeddings_api", Presence::Optional),
          field<&S::on_embed_failure, EnumOf<OnEmbedFailure>>("on_embed_failure", Presence::Default),
      },
  };
  return spec;
}

const RecordSpec<SymbolRule>& SymbolRule::spec() {
  static const RecordSpec<SymbolRule> spec{
      "SymbolRule",
      {
          field<&SymbolRule::pattern, String>("pattern", Presence::Required),
          field<&SymbolRule::kind, String>("kind", Presence::Required),
      },
  };
  return spec;
}

const RecordSpec<LanguagePack>& LanguagePack::spec() {
  using L = LanguagePack;
  static const RecordSpec<L> spec{
      "LanguagePack",
      {
          field<&L::name, String>("name", Presence::Required),
          field<&L::aliases, StringList>("aliases", Presence::Default),
          field<&L::extensions, StringList>("extensions", Presence::Required),
          field<&L::entry_points, StringList>("entry_points", Presence::Default),
          field<&L::symbols, ListOf<RecordOf<SymbolRule>>>("symbols", Presence::Required),
      },
  };
  return spec;
}

const RecordSpec<ApiSurfaceConfig>& ApiSurfaceConfig::spec() {
  using A = ApiSurfaceConfig;
  static const RecordSpec<A> spec{
      "ApiSurfaceConfig",
      {
          field<&A::language_packs, ListOf<RecordOf<LanguagePack>>>("language_packs", Presence::Default),
          field<&A::max_block_chars, Usize>("max_block_chars", Presence::Optional),
          field<&A::floor_chars, Usize>("floor_chars", Presence::Default),
          field<&A::pct_of_budget, Usize>("pct_of_budget", Presence::Default),
          field<&A::ceiling_chars, Usize>("ceiling_chars", Presence::Default),
          field<&A::max_symbols_per_file, Usize>("max_symbols_per_file", Presence::Default),
      },
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(ContextFeatures, context_features)
DORV_CONFIG_RECORD_READERS(SemanticConfig, semantic_config)
DORV_CONFIG_RECORD_READERS(ApiSurfaceConfig, api_surface_config)

Read<std::size_t> match_language_pack_key(std::string_view key) { return LanguagePack::spec().match_key(key); }
Read<std::size_t> match_symbol_rule_key(std::string_view key) { return SymbolRule::spec().match_key(key); }

Read<std::vector<LanguagePack>> read_language_pack_from_value(toml::Node& value) {
  // The value is read as a list of packs, each through RecordOf<LanguagePack>, not as a single
  // pack.
  return ListOf<RecordOf<LanguagePack>>::read<TreeFlavour>(value);
}
Read<std::vector<LanguagePack>> read_language_pack_from_document(const toml::Value& value) {
  return ListOf<RecordOf<LanguagePack>>::read<DocumentFlavour>(value);
}
Read<std::vector<SymbolRule>> read_symbol_rule_from_value(toml::Node& value) {
  return ListOf<RecordOf<SymbolRule>>::read<TreeFlavour>(value);
}
Read<std::vector<SymbolRule>> read_symbol_rule_from_document(const toml::Value& value) {
  return ListOf<RecordOf<SymbolRule>>::read<DocumentFlavour>(value);
}

}  // namespace dorv_core::config
