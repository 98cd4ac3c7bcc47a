// ScopeSpec: an untagged choice between a scope word ("all", "none") and a list of
// strings, tried in that order on the whole value. When neither fits, both refusals are
// dropped for one fixed text.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "dorv-core/src/config/flavour.hpp"
#include "dorv-core/src/config/value_readers.hpp"
#include "dorv-core/src/config/words.hpp"

namespace dorv_core::config {

struct ScopeSpec {
  std::variant<ScopeWord, std::vector<std::string>> value;
  bool operator==(const ScopeSpec&) const = default;
};

struct ScopeSpecReader {
  using T = ScopeSpec;
  template <class F>
  static Read<T> read(typename F::In v);
  // The word as a string, or the list as an array of strings.
  template <class Out>
  static Written<Out> write(const T& v) {
    if (const auto* word = std::get_if<ScopeWord>(&v.value)) return EnumOf<ScopeWord>::write<Out>(*word);
    return ListOf<String>::write<Out>(std::get<std::vector<std::string>>(v.value));
  }
};

Read<ScopeSpec> read_scope_spec_from_value(toml::Node& value);
Read<ScopeSpec> read_scope_spec_from_document(const toml::Value& value);

}  // namespace dorv_core::config
