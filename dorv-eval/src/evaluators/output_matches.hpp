// The output_matches evaluator: runs the case's `[output_match].run` in the edited workspace
// through the sandboxed runner and compares its standard output with `expected_output` after the
// named normalisation steps. A command that does not exit with 0 fails before any comparison.
#pragma once

#include "dorv-eval/src/evaluators/evaluator.hpp"

namespace dorv_eval::evaluators {

class OutputMatchesEvaluator final : public Evaluator {
 public:
  std::string_view name() const override { return "output_matches"; }
  EvalResult evaluate(const EvalContext& context, const os::Waiter& wait) const override;
  using Evaluator::evaluate;
};

}  // namespace dorv_eval::evaluators
