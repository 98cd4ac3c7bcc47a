/*
 * Compiles each expected pattern, searches the reply's diff with each, and scores the case by the
 * fraction that match. An empty list passes, the first pattern that does not compile fails at
 * once, and no match at all fails with score 0.
 */
#include "dorv-eval/src/evaluators/pattern_match.hpp"

#include <fmt/format.h>

namespace dorv_eval::evaluators {

namespace {
constexpr std::string_view kName = "pattern_match";
}

std::vector<std::string> pattern_matches_diff(const std::vector<std::pair<std::string, regex::Regex>>& patterns,
                                              const EvalContext& context) {
  std::vector<std::string> matched;
  // A pattern counts once if it matches anywhere in the diff; a pattern listed twice counts twice.
  for (const auto& [text, pattern] : patterns)
    if (pattern.search(context.reply.diff)) matched.push_back(text);
  return matched;
}

EvalResult PatternMatchEvaluator::evaluate(const EvalContext& context, const os::Waiter&) const {
  const auto& texts = context.test_case.expected_patterns;
  if (texts.empty()) return EvalResult::pass(std::string(kName), "no expected_patterns configured");
  std::vector<std::pair<std::string, regex::Regex>> patterns;
  for (const std::string& text : texts) {
    auto compiled = regex::Regex::compile(text);
    if (!compiled)
      return EvalResult::fail(std::string(kName), fmt::format("invalid pattern '{}': {}", text, compiled.error()));
    patterns.emplace_back(text, std::move(*compiled));
  }
  const std::size_t matched = pattern_matches_diff(patterns, context).size();
  const std::size_t total = texts.size();
  if (matched == 0)
    return EvalResult::fail(std::string(kName), fmt::format("no expected pattern matched the diff (tried {})", total));
  EvalResult r;
  r.evaluator = std::string(kName);
  // For example, 2 of 3 patterns give 0.666…; since zero matches already returned, passed is
  // always true here.
  r.score = static_cast<double>(matched) / static_cast<double>(total);
  r.passed = r.score > 0;
  r.details = fmt::format("{}/{} patterns matched", matched, total);
  return r;
}

}  // namespace dorv_eval::evaluators
