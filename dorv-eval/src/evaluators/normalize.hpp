// Output normalisation of the output_matches evaluator: the steps named in
// `[output_match].normalize`, applied in order to both the captured and the expected output, and
// the final comparison (bytes, or numbers within a tolerance when "numeric_tolerance" is named).
// Names that make no step are skipped with a warning; nothing here fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dorv-eval/src/evaluators/test_case.hpp"
#include "platform/regex/regex.hpp"

namespace dorv_eval::evaluators {

struct Trim {};
struct CollapseWhitespace {};
struct TrailingNewlines {};
struct NumericTolerance {};
struct Extract {
  regex::Regex pattern;
};
using NormalizeStrategy = std::variant<Trim, CollapseWhitespace, TrailingNewlines, Extract, NumericTolerance>;

struct Comparison {
  bool equal = false;
  std::vector<std::string> warnings;
};

std::string apply_normalize_strategy(const NormalizeStrategy& step, std::string_view text);
// Every maximal run of White_Space characters becomes one space (at the ends too).
std::string collapse_whitespace(std::string_view text);
Comparison compare_normalized(std::string_view captured, std::string_view expected, const OutputMatch& spec);

}  // namespace dorv_eval::evaluators
