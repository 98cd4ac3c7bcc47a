/*
 * Gives a prompt a tier, a confidence and one reason by checking an override, then the keyword
 * groups in table order, then the prompt's byte length.
 */
#include "dorv-core/src/router/classify_prompt.hpp"

#include <fmt/format.h>

#include <initializer_list>

#include "platform/text/ascii_case.hpp"

namespace dorv_core::router {

namespace {

struct KeywordGroup {
  std::initializer_list<std::string_view> keywords;
  Tier tier;
  double confidence;
  const char* reason;
};

// The review group is tried first, so a prompt with both kinds of keyword is Review.
const KeywordGroup kGroups[] = {
    {{"review", "grade", "critique"}, Tier::Review, 0.85, "review keyword detected"},
    {{"refactor", "redesign", "architect"}, Tier::Complex, 0.8, "complex keyword detected"},
};

constexpr std::size_t kLongPrompt = 200;

}  // namespace

Classification classify_prompt(std::optional<Tier> override_tier, std::string_view prompt) {
  if (override_tier) return {*override_tier, 1.0, {"tier override active"}};
  // Only ASCII letters are lowered, so full-width or accented forms of a keyword never match.
  const std::string lower = text::ascii_lower(prompt);
  for (const KeywordGroup& g : kGroups)
    for (std::string_view k : g.keywords)
      if (lower.find(k) != std::string::npos) return {g.tier, g.confidence, {g.reason}};
  if (prompt.size() >= kLongPrompt) return {Tier::Standard, 0.5, {"no keyword match, length >= 200"}};
  return {Tier::Fast, 0.7, {fmt::format("short prompt ({} chars < 200)", prompt.size())}};
}

}  // namespace dorv_core::router
