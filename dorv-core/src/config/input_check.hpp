// The properties every input text must keep, whatever its bytes, checked by the fuzz entry
// and by the random-input test: a refusal names a span inside the text and renders;
// rendering is lossless; the generic value tree and every described record, in both
// forms, end in a value or one error with a message (a document error below the top
// level also with a position); edits either produce text that parses or refuse.
#pragma once

#include <string>
#include <string_view>

#include "dorv-core/src/config/adjudication_settings.hpp"
#include "dorv-core/src/config/backend_ref.hpp"
#include "dorv-core/src/config/capability.hpp"
#include "dorv-core/src/config/caveats.hpp"
#include "dorv-core/src/config/context_sections.hpp"
#include "dorv-core/src/config/document_values.hpp"
#include "dorv-core/src/config/merge_config.hpp"
#include "dorv-core/src/config/tool_permissions.hpp"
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
  return t || !t.error().message().empty();
}

}  // namespace input_check_detail

inline bool input_properties_hold(std::string_view input) {
  using input_check_detail::reads_to_an_end;
  std::string text(input);
  auto doc = toml::parse(text);
  if (!doc) {
    const toml::Span span = doc.error().span;
    return span.start <= span.end && span.end <= text.size() &&
           !toml::render_at(text, span, doc.error().message).empty();
  }
  if (doc->source != text) return false;
  auto node = read_toml_table_from_document(doc->root);
  if (!node) return node.error().position().has_value();
  if (!(reads_to_an_end<RecordOf<MergeConfig>>(doc->root, *node) &&
        reads_to_an_end<RecordOf<ToolPermissions>>(doc->root, *node) &&
        reads_to_an_end<RecordOf<SemanticConfig>>(doc->root, *node) &&
        reads_to_an_end<RecordOf<ApiSurfaceConfig>>(doc->root, *node) &&
        reads_to_an_end<RecordOf<Capability>>(doc->root, *node) &&
        reads_to_an_end<RecordOf<BackendRef>>(doc->root, *node) &&
        reads_to_an_end<RecordOf<Caveats>>(doc->root, *node) &&
        reads_to_an_end<RecordOf<AdjudicationSettings>>(doc->root, *node)))
    return false;
  for (const toml::Entry& e : doc->root.entries) {
    toml::Path path{e.key};
    for (auto edited : {toml::rename_key(*doc, path, "renamed"), toml::remove_key(*doc, path),
                        toml::replace_value(*doc, path, "1")})
      if (edited && !toml::parse(*edited).has_value()) return false;
  }
  return true;
}

}  // namespace dorv_core::config
