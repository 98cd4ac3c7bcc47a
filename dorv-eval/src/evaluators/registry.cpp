/*
 * Builds evaluators on demand from a fixed table of factory functions. Every lookup and every
 * default list returns freshly created instances.
 */
#include "dorv-eval/src/evaluators/registry.hpp"

#include "dorv-eval/src/evaluators/cargo.hpp"
#include "dorv-eval/src/evaluators/diff_applies.hpp"
#include "dorv-eval/src/evaluators/diff_nonempty.hpp"
#include "dorv-eval/src/evaluators/output_matches.hpp"
#include "dorv-eval/src/evaluators/pattern_match.hpp"
#include "dorv-eval/src/evaluators/python_imports.hpp"

namespace dorv_eval::evaluators {

namespace {

template <class E>
EvaluatorHandle make() {
  // Each call allocates a new instance, so handles from separate calls never share an evaluator.
  return std::make_shared<const E>();
}

using Maker = EvaluatorHandle (*)();

// Every registered evaluator, the defaults first in their order.
constexpr Maker kRegistered[] = {
    &make<DiffNonemptyEvaluator>, &make<DiffAppliesEvaluator>,  &make<RustCompilesEvaluator>,
    &make<TestsPassEvaluator>,    &make<PatternMatchEvaluator>, &make<PythonImportsEvaluator>,
    &make<OutputMatchesEvaluator>,
};
// The first kDefaults entries form the default list. Later entries, here OutputMatchesEvaluator,
// are reachable only by name.
constexpr std::size_t kDefaults = 6;

}  // namespace

EvaluatorHandle evaluator_by_name(std::string_view name) {
  for (Maker m : kRegistered) {
    // Each candidate is built just to read its name, and the first match wins, so looking up a
    // late name creates and discards the earlier ones.
    EvaluatorHandle e = m();
    if (e->name() == name) return e;
  }
  return nullptr;
}

std::vector<EvaluatorHandle> default_evaluators() {
  std::vector<EvaluatorHandle> out;
  for (std::size_t i = 0; i < kDefaults; ++i) out.push_back(kRegistered[i]());
  return out;
}

}  // namespace dorv_eval::evaluators
