// The diff_nonempty evaluator: did the worker produce any edit at all.
#pragma once

#include "dorv-eval/src/evaluators/evaluator.hpp"

namespace dorv_eval::evaluators {

class DiffNonemptyEvaluator final : public Evaluator {
 public:
  std::string_view name() const override { return "diff_nonempty"; }
  EvalResult evaluate(const EvalContext& context, const os::Waiter& wait) const override;
  using Evaluator::evaluate;
};

}  // namespace dorv_eval::evaluators
