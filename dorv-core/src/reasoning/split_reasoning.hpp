// dorv_core::reasoning::split_reasoning — separates reasoning that a model wrote between
// "<think>" and "</think>" from the visible reply. A pure function: no state, no failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dorv_core::reasoning {

struct SplitReply {
  // The visible reply; may be empty.
  std::string text;
  // The reasoning; absent when there is none, never an empty string.
  std::optional<std::string> reasoning;
  bool operator==(const SplitReply&) const = default;
};

// With "<think>" in the reply, the text outside the blocks is visible and the text inside is
// reasoning (blocks do not nest; an unclosed block runs to the end). With only "</think>", the
// text before its first occurrence is reasoning. Both are then trimmed of white space. With
// neither tag the reply comes back unchanged, untrimmed.
SplitReply split_reasoning(std::string_view reply);

}  // namespace dorv_core::reasoning
