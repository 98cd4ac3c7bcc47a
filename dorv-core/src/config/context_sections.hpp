// Records of the `context` section: `features`, `semantic` and `api_surface` with its
// language packs and symbol rules. Unknown keys are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dorv-core/src/config/record.hpp"
#include "dorv-core/src/config/words.hpp"

namespace dorv_core::config {

struct ContextFeatures {
  // Each switch has three states: it is empty when its key is absent, so an unset switch can be
  // told from false.
  std::optional<bool> tool_offload, scratchpad, semantic, provenance, experiential, scheduled;
  static const RecordSpec<ContextFeatures>& spec();
  bool operator==(const ContextFeatures&) const = default;
};

struct SemanticConfig {
  // These initial values are what the Default keys keep when absent: the model "nomic-embed-text",
  // top_k 5 and on_embed_failure Disable.
  std::string embedding_model = "nomic-embed-text";
  std::optional<std::string> embedding_model_path;
  std::uint64_t top_k = 5;
  std::optional<std::string> embeddings_endpoint;
  std::optional<BackendKind> embeddings_api;
  OnEmbedFailure on_embed_failure = OnEmbedFailure::Disable;
  static const RecordSpec<SemanticConfig>& spec();
  bool operator==(const SemanticConfig&) const = default;
};

// Neither string has an initial value, and the spec marks both keys Required.
struct SymbolRule {
  std::string pattern;
  std::string kind;
  static const RecordSpec<SymbolRule>& spec();
  bool operator==(const SymbolRule&) const = default;
};

// The spec requires name, extensions and symbols. aliases and entry_points are Default and stay
// empty when absent.
struct LanguagePack {
  std::string name;
  std::vector<std::string> aliases;
  std::vector<std::string> extensions;
  std::vector<std::string> entry_points;
  std::vector<SymbolRule> symbols;
  static const RecordSpec<LanguagePack>& spec();
  bool operator==(const LanguagePack&) const = default;
};

struct ApiSurfaceConfig {
  std::vector<LanguagePack> language_packs;
  // This is the only size without an initial value; it stays empty when its key is absent, unlike
  // the four below.
  std::optional<std::uint64_t> max_block_chars;
  std::uint64_t floor_chars = 2000;
  std::uint64_t pct_of_budget = 5;
  std::uint64_t ceiling_chars = 24000;
  std::uint64_t max_symbols_per_file = 12;
  static const RecordSpec<ApiSurfaceConfig>& spec();
  bool operator==(const ApiSurfaceConfig&) const = default;
};

// The match functions check a key against the record's spec. The _from_value readers take the
// generic value tree, and the _from_document readers take a value of the parsed document.
Read<std::size_t> match_context_features_key(std::string_view key);
Read<std::size_t> match_semantic_config_key(std::string_view key);
Read<std::size_t> match_api_surface_config_key(std::string_view key);
// The pack and rule matchers are written out in context_sections.cpp rather than generated by the
// record macro.
Read<std::size_t> match_language_pack_key(std::string_view key);
Read<std::size_t> match_symbol_rule_key(std::string_view key);
Read<ContextFeatures> read_context_features_from_value(toml::Node& value);
Read<ContextFeatures> read_context_features_from_document(const toml::Value& value);
Read<SemanticConfig> read_semantic_config_from_value(toml::Node& value);
Read<SemanticConfig> read_semantic_config_from_document(const toml::Value& value);
Read<ApiSurfaceConfig> read_api_surface_config_from_value(toml::Node& value);
Read<ApiSurfaceConfig> read_api_surface_config_from_document(const toml::Value& value);
// The list readers of `language_packs` and of a pack's `symbols`.
Read<std::vector<LanguagePack>> read_language_pack_from_value(toml::Node& value);
Read<std::vector<LanguagePack>> read_language_pack_from_document(const toml::Value& value);
Read<std::vector<SymbolRule>> read_symbol_rule_from_value(toml::Node& value);
Read<std::vector<SymbolRule>> read_symbol_rule_from_document(const toml::Value& value);

}  // namespace dorv_core::config
