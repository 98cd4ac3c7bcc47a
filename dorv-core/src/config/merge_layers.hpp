// Joining two configuration layers: tables merge key by key, nested tables recursively;
// an upper array replaces the lower one, or, in append mode and when both are arrays,
// follows it; any other value, or a value of another kind, replaces the lower one.
#pragma once

#include "dorv-core/src/config/words.hpp"
#include "platform/toml/node.hpp"

namespace dorv_core::config {

toml::Node merge_layers(toml::Node lower, toml::Node upper, ArrayMergeMode arrays);

}  // namespace dorv_core::config
