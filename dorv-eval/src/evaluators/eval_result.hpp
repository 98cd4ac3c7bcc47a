// What an evaluator says about one case: pass, fail or skip (a skip counts as a pass with score
// 1.0; only the scorecard shows it), with a score and a one-line explanation.
#pragma once

#include <string>

namespace dorv_eval {

struct EvalResult {
  std::string evaluator;
  std::string details;
  double score = 0.0;
  bool passed = false;
  bool skipped = false;

  static EvalResult pass(std::string evaluator, std::string details) {
    return {std::move(evaluator), std::move(details), 1.0, true, false};
  }
  static EvalResult fail(std::string evaluator, std::string details) {
    return {std::move(evaluator), std::move(details), 0.0, false, false};
  }
  static EvalResult skip(std::string evaluator, std::string details) {
    return {std::move(evaluator), std::move(details), 1.0, true, true};
  }
};

}  // namespace dorv_eval
