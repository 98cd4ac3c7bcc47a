/*
 * Reads a ScopeSpec from either form. A string is matched against the scope words, and an array is
 * kept when every item is text. Anything else, including a string that is no word, fails with one
 * fixed message.
 */
#include "dorv-core/src/config/scope_spec.hpp"

namespace dorv_core::config {

template <class F>
Read<ScopeSpec> ScopeSpecReader::read(typename F::In v) {
  // Buffering the value converts its numbers first; one it cannot hold fails the choice.
  if (auto r = F::buffer(v); !r) return Fail(std::move(r.error()));
  if (F::kind(v) == toml::Kind::String) {
    std::string text = F::take_string(v);
    if (auto word = match_scope_word(text)) return ScopeSpec{*word};
  } else if (F::kind(v) == toml::Kind::Array) {
    std::vector<std::string> list;
    bool all_text = true;
    // The loop stops at the first item that is not text. Where the flavour sets kDateTimeIsText, a
    // date-time item counts as text and is stored as its text.
    for (std::size_t i = 0; i < F::item_count(v) && all_text; ++i) {
      auto&& item = F::item(v, i);
      if (F::kind(item) == toml::Kind::String) list.push_back(F::take_string(item));
      else if (F::kDateTimeIsText && F::kind(item) == toml::Kind::DateTime) list.push_back(F::datetime_text(item));
      else all_text = false;
    }
    if (all_text) return ScopeSpec{std::move(list)};
  }
  return Fail(ReadError("data did not match any variant of untagged enum ScopeSpec"));
}

template Read<ScopeSpec> ScopeSpecReader::read<DocumentFlavour>(const toml::Value&);
template Read<ScopeSpec> ScopeSpecReader::read<TreeFlavour>(toml::Node&);

Read<ScopeSpec> read_scope_spec_from_value(toml::Node& value) { return ScopeSpecReader::read<TreeFlavour>(value); }
Read<ScopeSpec> read_scope_spec_from_document(const toml::Value& value) {
  return ScopeSpecReader::read<DocumentFlavour>(value);
}

}  // namespace dorv_core::config
