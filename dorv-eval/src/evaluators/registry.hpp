// The evaluators by name. Seven are registered; six of them, in a fixed order, make the default
// list (output_matches is registered but not a default). Names match byte for byte: no case
// folding, no trimming, no aliases.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "dorv-eval/src/evaluators/evaluator.hpp"

namespace dorv_eval::evaluators {

using EvaluatorHandle = std::shared_ptr<const Evaluator>;

// A new handle to the evaluator named `name`, or null.
EvaluatorHandle evaluator_by_name(std::string_view name);
// diff_nonempty, diff_applies, rust_compiles, tests_pass, pattern_match, python_imports.
std::vector<EvaluatorHandle> default_evaluators();

}  // namespace dorv_eval::evaluators
