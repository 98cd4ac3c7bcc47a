// The reasoning-effort list: ReasoningEffort words, nonempty and strictly increasing.
#pragma once

#include <vector>

#include "dorv-core/src/config/words.hpp"

namespace dorv_core::config {

struct ReasoningEffortList {
  using T = std::vector<ReasoningEffort>;
  template <class F>
  static Read<T> read(typename F::In v);
};

Read<std::vector<ReasoningEffort>> read_reasoning_effort_from_value(toml::Node& value);
Read<std::vector<ReasoningEffort>> read_reasoning_effort_from_document(const toml::Value& value);

}  // namespace dorv_core::config
