// The `eval` submodule: evaluation cases, contexts, results, the evaluators Python can run,
// scorecards and the runner's settings.
#include "dorv-eval/src/python_module.hpp"

#include "dorv-eval/src/python/classes.hpp"

namespace dorv_eval::python_module {

namespace {
using pyffi::Result;
using pyffi::Unexpected;
}  // namespace

Result<void> install(PyObject* module) {
  auto sub = pyffi::new_module("eval");
  // If the submodule cannot be made, nothing is added to `module`.
  if (!sub) return Unexpected(std::move(sub.error()));
  PyObject* m = sub->get();
  // Each add stops the install at its first failure. The classes already added stay on the
  // submodule, but the submodule is never attached.
  if (auto r = pyffi::add_class(m, "MockResponse", python::mock_response_class()); !r) return r;
  if (auto r = pyffi::add_class(m, "TestCase", python::test_case_class()); !r) return r;
  if (auto r = pyffi::add_class(m, "EvalResult", python::eval_result_class()); !r) return r;
  if (auto r = pyffi::add_class(m, "CaseScorecard", python::case_scorecard_class()); !r) return r;
  if (auto r = pyffi::add_class(m, "Scorecard", python::scorecard_class()); !r) return r;
  if (auto r = pyffi::add_class(m, "EvalContext", python::eval_context_class()); !r) return r;
  // The evaluator classes are added in index order under their own short names.
  for (std::size_t i = 0; i < python::kEvaluatorClasses; ++i) {
    auto& cls = python::evaluator_class(i);
    if (auto r = pyffi::add_class(m, cls.short_name(), cls); !r) return r;
  }
  if (auto r = pyffi::add_class(m, "RunnerConfig", python::runner_config_class()); !r) return r;
  // The address of each registry entry is passed rather than a copy, so the registry's PyMethodDef
  // storage must outlive the module.
  for (PyMethodDef& def : python::registry_functions())
    if (auto r = pyffi::add_function(m, &def); !r) return r;
  // Attaching comes last, so `module` only ever gets a submodule whose members were all added.
  return pyffi::add_submodule(module, m);
}

}  // namespace dorv_eval::python_module
