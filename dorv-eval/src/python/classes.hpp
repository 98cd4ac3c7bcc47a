// The classes of the `eval` submodule, each created on first use (the installer's use, at
// import). Instances are immutable except Scorecard (push) and RunnerConfig (its builders).
#pragma once

#include <memory>

#include "dorv-eval/src/evaluators/evaluator.hpp"
#include "dorv-eval/src/evaluators/registry.hpp"
#include "dorv-eval/src/runner_config.hpp"
#include "dorv-eval/src/scorecard/scorecard.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_eval::python {

// The value of an evaluator class's instance: a shared handle to its native evaluator.
struct EvaluatorObject {
  evaluators::EvaluatorHandle evaluator;
};

pyffi::Class<MockResponse>& mock_response_class();
pyffi::Class<TestCase>& test_case_class();
pyffi::Class<EvalResult>& eval_result_class();
pyffi::Class<CaseScorecard>& case_scorecard_class();
pyffi::Class<Scorecard>& scorecard_class();
pyffi::Class<EvalContext>& eval_context_class();
// The five evaluator classes, in the submodule's order: DiffNonemptyEvaluator,
// DiffAppliesEvaluator, RustCompilesEvaluator, TestsPassEvaluator, PatternMatchEvaluator.
pyffi::Class<EvaluatorObject>& evaluator_class(std::size_t index);
inline constexpr std::size_t kEvaluatorClasses = 5;
pyffi::Class<RunnerConfig>& runner_config_class();

// The module functions default_evaluator_names and evaluator_known, in that order.
std::span<PyMethodDef> registry_functions();

}  // namespace dorv_eval::python

namespace pyffi {

// An instance of eval.TestCase, EvalResult or EvalContext given as an argument: its value
// (TypeError naming the argument for any other object).
template <>
struct Converter<dorv_eval::TestCase> {
  static Result<dorv_eval::TestCase> convert(PyObject* obj, const char* name);
};
template <>
struct Converter<dorv_eval::EvalResult> {
  static Result<dorv_eval::EvalResult> convert(PyObject* obj, const char* name);
};
// Borrowed for the call: the context stays alive as the call's argument.
template <>
struct Converter<const dorv_eval::EvalContext*> {
  static Result<const dorv_eval::EvalContext*> convert(PyObject* obj, const char* name);
};

}  // namespace pyffi
