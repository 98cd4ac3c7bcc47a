// Scorecards: the results of each evaluation case, in the order the cases were added, their
// summary questions, and one text table of every result.
#pragma once

#include <string>
#include <vector>

#include "dorv-eval/src/evaluators/eval_result.hpp"

namespace dorv_eval {

struct CaseScorecard {
  std::string case_name;
  std::vector<EvalResult> results;

  // False without results; otherwise whether every result passed (a skip counts as passed).
  bool all_passed() const;
  // The scores summed in order and divided by their count; 0.0 without results.
  double mean_score() const;
};

struct Scorecard {
  std::vector<CaseScorecard> cases;

  void push(CaseScorecard c) { cases.push_back(std::move(c)); }
  // False when no case was added or some case has no results; otherwise whether every result of
  // every case passed.
  bool all_passed() const;
  // "(no cases)\n" without cases; otherwise the table of case, evaluator, pass ("ok", "FAIL" or
  // "skip"), score and details, one row per result.
  std::string table() const;
};

// A score with two decimals, rounded from its exact value with ties to even ("NaN", "inf" and
// "-inf" for the special values).
std::string score_text(double score);

}  // namespace dorv_eval
