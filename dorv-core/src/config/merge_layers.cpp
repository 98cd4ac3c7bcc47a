/*
 * Merges the upper layer into the lower one, recursing into tables present in both. For any other
 * value the upper one wins.
 */
#include "dorv-core/src/config/merge_layers.hpp"

namespace dorv_core::config {

toml::Node merge_layers(toml::Node lower, toml::Node upper, ArrayMergeMode arrays) {
  if (lower.kind == toml::Kind::Table && upper.kind == toml::Kind::Table) {
    for (toml::NodeEntry& e : upper.table) {
      if (toml::Node* existing = lower.find(e.key)) {
        *existing = merge_layers(std::move(*existing), std::move(e.value), arrays);
      } else {
        lower.set(e.key, std::move(e.value));
      }
    }
    return lower;
  }
  // Append applies only when both sides are arrays. An array meeting a table falls through to
  // plain replacement below.
  if (arrays == ArrayMergeMode::Append && lower.kind == toml::Kind::Array && upper.kind == toml::Kind::Array) {
    for (toml::Node& item : upper.array) lower.array.push_back(std::move(item));
    return lower;
  }
  return upper;
}

}  // namespace dorv_core::config
