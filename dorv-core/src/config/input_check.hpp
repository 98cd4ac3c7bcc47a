// The properties every input text must keep, whatever its bytes, checked by the fuzz entry
// and by the random-input test: a refusal names a span inside the text and renders;
// rendering is lossless; the generic value tree and every described record, list and map
// of records, in both forms and at the root as at each top-level key, end in a value or
// one error with a message (a document error below the top level also with a position);
// what was read is written and reads back as the same value; edits either produce text
// that parses or refuse.
#pragma once

#include <string>
#include <string_view>

#include "dorv-core/src/config/adjudication_settings.hpp"
#include "dorv-core/src/config/backend_config.hpp"
#include "dorv-core/src/config/backend_names.hpp"
#include "dorv-core/src/config/backend_ref.hpp"
#include "dorv-core/src/config/bundle.hpp"
#include "dorv-core/src/config/capability.hpp"
#include "dorv-core/src/config/caveats.hpp"
#include "dorv-core/src/config/config.hpp"
#include "dorv-core/src/config/context_config.hpp"
#include "dorv-core/src/config/context_sections.hpp"
#include "dorv-core/src/config/crew.hpp"
#include "dorv-core/src/config/dgx_config.hpp"
#include "dorv-core/src/config/discovery.hpp"
#include "dorv-core/src/config/document_values.hpp"
#include "dorv-core/src/config/exposure_memory_agents.hpp"
#include "dorv-core/src/config/initiative_plan.hpp"
#include "dorv-core/src/config/intake.hpp"
#include "dorv-core/src/config/loadout.hpp"
#include "dorv-core/src/config/mcp_servers.hpp"
#include "dorv-core/src/config/merge_config.hpp"
#include "dorv-core/src/config/presets_modes_profiles.hpp"
#include "dorv-core/src/config/probe_record.hpp"
#include "dorv-core/src/config/providers.hpp"
#include "dorv-core/src/config/scratch_lifecycle_shell.hpp"
#include "dorv-core/src/config/tool_permissions.hpp"
#include "dorv-core/src/config/tools_logs_pricing.hpp"
#include "dorv-core/src/config/tui_config.hpp"
#include "platform/toml/toml.hpp"

namespace dorv_core::config {
namespace input_check_detail {

template <class Reader>
bool reads_to_an_end(const toml::Value& doc_value, const toml::Node& node) {
  auto d = Reader::template read<DocumentFlavour>(doc_value);
  // Only an error the top-level record raises about itself has no value to point at.
  if (!d && (d.error().message().empty() || (!d.error().path().empty() && !d.error().position()))) return false;
  toml::Node copy = node;
  auto t = Reader::template read<TreeFlavour>(copy);
  if (!t) return !t.error().message().empty();
  // What was read can be written, and the written tree reads back as the same value; only
  // an unsigned 64-bit value beyond the signed range cannot be written.
  auto written = Reader::template write<toml::Node>(*t);
  if (!written) return written.error() == "u64 value was too large";
  auto again = Reader::template read<TreeFlavour>(*written);
  return again && (*again == *t || !(*again == *again));
}

// Every described record, and the lists and maps of them, in both forms.
inline bool records_read_to_an_end(const toml::Value& doc_value, const toml::Node& node) {
  return reads_to_an_end<RecordOf<MergeConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<ToolPermissions>>(doc_value, node) &&
         reads_to_an_end<RecordOf<SemanticConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<ApiSurfaceConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<Capability>>(doc_value, node) &&
         reads_to_an_end<RecordOf<BackendRef>>(doc_value, node) &&
         reads_to_an_end<RecordOf<Caveats>>(doc_value, node) &&
         reads_to_an_end<RecordOf<AdjudicationSettings>>(doc_value, node) &&
         reads_to_an_end<RecordOf<BackendConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<ProbeRecord>>(doc_value, node) &&
         reads_to_an_end<RecordOf<TuiConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<DgxConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<DgxNode>>(doc_value, node) &&
         reads_to_an_end<RecordOf<Crew>>(doc_value, node) &&
         reads_to_an_end<RecordOf<CrewPolicyConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<Loadout>>(doc_value, node) &&
         reads_to_an_end<RecordOf<BundleConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<ProviderConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<ModelTuning>>(doc_value, node) &&
         reads_to_an_end<ListOf<RecordOf<BackendConfig>>>(doc_value, node) &&
         reads_to_an_end<ListOf<RecordOf<ProviderConfig>>>(doc_value, node) &&
         reads_to_an_end<ListOf<RecordOf<ModelTuning>>>(doc_value, node) &&
         reads_to_an_end<ListOf<RecordOf<DgxFormation>>>(doc_value, node) &&
         reads_to_an_end<CrewMap>(doc_value, node) && reads_to_an_end<LoadoutMap>(doc_value, node) &&
         reads_to_an_end<BundleMap>(doc_value, node) && reads_to_an_end<TierList>(doc_value, node) &&
         reads_to_an_end<PortList>(doc_value, node) && reads_to_an_end<RecordOf<Discovery>>(doc_value, node) &&
         reads_to_an_end<RecordOf<NetworkConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<ScratchConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<PhaseCommands>>(doc_value, node) &&
         reads_to_an_end<RecordOf<ShellConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<ToolsConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<LogConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<ConversationsConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<SkillsConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<PricingConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<IntakeConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<ContextConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<InitiativeConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<PlanConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<ToolExposureConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<MemoryConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<AgentsConfig>>(doc_value, node) &&
         reads_to_an_end<ListOf<RecordOf<McpServerEntry>>>(doc_value, node) &&
         reads_to_an_end<PresetMap>(doc_value, node) && reads_to_an_end<ModeMap>(doc_value, node) &&
         reads_to_an_end<ProfileMap>(doc_value, node) &&
         reads_to_an_end<RecordOf<SmartHarnessConfig>>(doc_value, node) &&
         reads_to_an_end<RecordOf<Config>>(doc_value, node);
}

}  // namespace input_check_detail

inline bool input_properties_hold(std::string_view input) {
  std::string text(input);
  auto doc = toml::parse(text);
  // TOML 1.1 reads every 1.0 document; its refusals point into the text too.
  auto doc11 = toml::parse(text, toml::Version::v1_1);
  if (doc11 ? doc11->source != text : doc.has_value() || doc11.error().span.end > text.size()) return false;
  if (!doc) {
    const toml::Span span = doc.error().span;
    return span.start <= span.end && span.end <= text.size() &&
           !toml::render_at(text, span, doc.error().message).empty();
  }
  if (doc->source != text) return false;
  auto node = read_toml_table_from_document(doc->root);
  if (!node) return node.error().position().has_value();
  if (!input_check_detail::records_read_to_an_end(doc->root, *node)) return false;
  // Each top-level value as every record, list and map, as a section reader meets it.
  // (A root whose first key is the reserved date-time key became a date-time.)
  for (std::size_t i = 0; i < doc->root.entries.size() && node->kind == toml::Kind::Table; ++i)
    if (!input_check_detail::records_read_to_an_end(doc->root.entries[i].value, node->table[i].value)) return false;
  for (const toml::Entry& e : doc->root.entries)
    if (auto backends = ListOf<RecordOf<BackendConfig>>::read<DocumentFlavour>(e.value))
      if (auto named = backend::validate_backend_names(*backends); !named && named.error().empty()) return false;
  if (auto probe = read_probe_record_from_str(text); !probe && probe.error().render().empty()) return false;
  for (const toml::Entry& e : doc->root.entries) {
    toml::Path path{e.key};
    for (auto edited : {toml::rename_key(*doc, path, "renamed"), toml::remove_key(*doc, path),
                        toml::replace_value(*doc, path, "1")})
      if (edited && !toml::parse(*edited).has_value()) return false;
  }
  return true;
}

}  // namespace dorv_core::config
