// libFuzzer entry for the TOML reader and the configuration readers over it. Build with
//   clang++ -std=c++23 -fsanitize=fuzzer,address,undefined -I. platform/toml/*.cpp \
//     dorv-core/src/config/*.cpp (without *_test.cpp) -lfmt
// Checks: no crash; a refusal names a span inside the text; rendering is lossless; every
// configuration reading of the document ends in a value or one error; edits either
// produce text that parses or refuse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dorv-core/src/config/adjudication_settings.hpp"
#include "dorv-core/src/config/backend_ref.hpp"
#include "dorv-core/src/config/capability.hpp"
#include "dorv-core/src/config/caveats.hpp"
#include "dorv-core/src/config/context_sections.hpp"
#include "dorv-core/src/config/document_values.hpp"
#include "dorv-core/src/config/merge_config.hpp"
#include "dorv-core/src/config/tool_permissions.hpp"
#include "platform/toml/toml.hpp"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

template <class Reader>
void read_both(const toml::Value& doc_value, const toml::Node& node) {
  using namespace dorv_core::config;
  auto d = Reader::template read<DocumentFlavour>(doc_value);
  if (!d) require(!d.error().message().empty());
  toml::Node copy = node;
  auto t = Reader::template read<TreeFlavour>(copy);
  if (!t) require(!t.error().message().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dorv_core::config;
  std::string text(reinterpret_cast<const char*>(data), size);
  auto doc = toml::parse(text);
  if (!doc) {
    require(doc.error().span.start <= doc.error().span.end && doc.error().span.end <= text.size());
    require(!toml::render_at(text, doc.error().span, doc.error().message).empty());
    return 0;
  }
  require(doc->source == text);
  auto node = read_toml_table_from_document(doc->root);
  if (!node) {
    require(node.error().position().has_value());
    return 0;
  }
  read_both<RecordOf<MergeConfig>>(doc->root, *node);
  read_both<RecordOf<ToolPermissions>>(doc->root, *node);
  read_both<RecordOf<SemanticConfig>>(doc->root, *node);
  read_both<RecordOf<ApiSurfaceConfig>>(doc->root, *node);
  read_both<RecordOf<Capability>>(doc->root, *node);
  read_both<RecordOf<BackendRef>>(doc->root, *node);
  read_both<RecordOf<Caveats>>(doc->root, *node);
  read_both<RecordOf<AdjudicationSettings>>(doc->root, *node);
  for (const toml::Entry& e : doc->root.entries) {
    toml::Path path{e.key};
    for (auto edited : {toml::rename_key(*doc, path, "renamed"), toml::remove_key(*doc, path),
                        toml::replace_value(*doc, path, "1")})
      if (edited) require(toml::parse(*edited).has_value());
  }
  return 0;
}
