// The reasoning-effort list: ReasoningEffort words, nonempty and strictly increasing.
#pragma once

#include <vector>

#include "dorv-core/src/config/value_readers.hpp"
#include "dorv-core/src/config/words.hpp"

namespace dorv_core::config {

struct ReasoningEffortList {
  using T = std::vector<ReasoningEffort>;
  template <class F>
  static Read<T> read(typename F::In v);
  // The words in the order held.
  template <class Out>
  static Written<Out> write(const T& v) {
    return ListOf<EnumOf<ReasoningEffort>>::write<Out>(v);
  }
};

Read<std::vector<ReasoningEffort>> read_reasoning_effort_from_value(toml::Node& value);
Read<std::vector<ReasoningEffort>> read_reasoning_effort_from_document(const toml::Value& value);

}  // namespace dorv_core::config
