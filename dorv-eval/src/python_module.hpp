// The installer of the `eval` submodule.
#pragma once

#include <Python.h>

#include "platform/pyffi/pyffi.hpp"

namespace dorv_eval::python_module {

// Creates the module "eval", adds MockResponse, TestCase, EvalResult, CaseScorecard, Scorecard,
// EvalContext, the five evaluator classes, RunnerConfig, default_evaluator_names and
// evaluator_known in that order, and attaches it to `module`.
pyffi::Result<void> install(PyObject* module);

}  // namespace dorv_eval::python_module
