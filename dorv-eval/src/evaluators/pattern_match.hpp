// The pattern_match evaluator: the fraction of the case's `expected_patterns` that find a match
// anywhere in the reply's diff. Each pattern is compiled on its own; the first one that does not
// compile fails the evaluation before anything is searched.
#pragma once

#include <string>
#include <vector>

#include "dorv-eval/src/evaluators/evaluator.hpp"
#include "platform/regex/regex.hpp"

namespace dorv_eval::evaluators {

class PatternMatchEvaluator final : public Evaluator {
 public:
  std::string_view name() const override { return "pattern_match"; }
  EvalResult evaluate(const EvalContext& context, const os::Waiter& wait) const override;
  using Evaluator::evaluate;
};

// The texts of the patterns that match the context's diff, in list order.
std::vector<std::string> pattern_matches_diff(const std::vector<std::pair<std::string, regex::Regex>>& patterns,
                                              const EvalContext& context);

}  // namespace dorv_eval::evaluators
