/*
 * Scans the reply left to right once. Text outside "<think>…</think>" blocks goes to the visible
 * part, and text inside goes to the reasoning, with several blocks joined without separators. A
 * reply with no opening tag but a closing one treats everything before the first "</think>" as
 * reasoning. non_empty turns trimmed-empty reasoning into nullopt.
 */
#include "dorv-core/src/reasoning/split_reasoning.hpp"

#include "platform/text/white_space.hpp"

namespace dorv_core::reasoning {

namespace {

constexpr std::string_view kOpen = "<think>";
constexpr std::string_view kClose = "</think>";

std::optional<std::string> non_empty(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

}  // namespace

SplitReply split_reasoning(std::string_view reply) {
  std::size_t open = reply.find(kOpen);
  if (open == std::string_view::npos) {
    std::size_t close = reply.find(kClose);
    if (close == std::string_view::npos) return {std::string(reply), std::nullopt};
    // Only the first "</think>" splits the reply; later ones stay in the visible text. For
    // example, "a</think>b</think>c" gives text "b</think>c" and reasoning "a".
    return {std::string(text::trim(reply.substr(close + kClose.size()))),
            non_empty(text::trim(reply.substr(0, close)))};
  }
  std::string visible;
  std::string thought;
  std::size_t cursor = 0;
  while (open != std::string_view::npos) {
    visible.append(reply.substr(cursor, open - cursor));
    cursor = open + kOpen.size();
    // The search starts after the opening tag, so an inner "<think>" is kept as reasoning text and
    // the first "</think>" ends the block.
    std::size_t close = reply.find(kClose, cursor);
    if (close == std::string_view::npos) {
      thought.append(reply.substr(cursor));
      cursor = reply.size();
      break;
    }
    thought.append(reply.substr(cursor, close - cursor));
    cursor = close + kClose.size();
    // A "</think>" found outside any block is not a tag here and stays in the visible text.
    open = reply.find(kOpen, cursor);
  }
  visible.append(reply.substr(cursor));
  return {std::string(text::trim(visible)), non_empty(text::trim(thought))};
}

}  // namespace dorv_core::reasoning
