/*
 * Answers a scorecard's summary questions and renders its results as text. A case's pass flag and
 * mean come from one walk over its results, and the scorecard passes only if it has cases and each
 * one passes. The table has one row per result across all cases, in push order, with scores
 * formatted by score_text.
 */
#include "dorv-eval/src/scorecard/scorecard.hpp"

#include <cmath>
#include <cstdio>

#include "dorv-core/src/markup/table/table.hpp"

namespace dorv_eval {

namespace {
namespace table = dorv_core::markup::table;
}

bool CaseScorecard::all_passed() const {
  if (results.empty()) return false;
  for (const EvalResult& r : results)
    if (!r.passed) return false;
  return true;
}

double CaseScorecard::mean_score() const {
  // Scores 1.0, 0.5 and 0.0 give 1.5 / 3 = 0.5, and a single NaN score makes the mean NaN.
  if (results.empty()) return 0.0;
  double sum = 0.0;
  for (const EvalResult& r : results) sum += r.score;
  return sum / static_cast<double>(results.size());
}

bool Scorecard::all_passed() const {
  if (cases.empty()) return false;
  for (const CaseScorecard& c : cases)
    if (!c.all_passed()) return false;
  return true;
}

std::string score_text(double score) {
  if (std::isnan(score)) return "NaN";
  if (std::isinf(score)) return score > 0 ? "inf" : "-inf";
  // The C library prints the exact binary value, rounded to nearest with ties to even.
  char buf[400];
  // For example, 0.125 is exact in binary and ties to "0.12", while 2.675 is stored slightly below
  // itself and prints as "2.67".
  std::snprintf(buf, sizeof buf, "%.2f", score);
  return buf;
}

std::string Scorecard::table() const {
  if (cases.empty()) return "(no cases)\n";
  const std::vector<table::Column> columns = {
      {"case", 28, table::Alignment::Left},
      {"evaluator", 16, table::Alignment::Left},
      {"pass", std::nullopt, table::Alignment::Left},
      {"score", std::nullopt, table::Alignment::Right},
      {"details", 60, table::Alignment::Left},
  };
  std::vector<table::Row> rows;
  for (const CaseScorecard& c : cases)
    for (const EvalResult& r : c.results)
      rows.push_back({c.case_name, r.evaluator, r.skipped ? "skip" : r.passed ? "ok" : "FAIL", score_text(r.score),
                      r.details});
  return table::render_table(columns, rows);
}

}  // namespace dorv_eval
