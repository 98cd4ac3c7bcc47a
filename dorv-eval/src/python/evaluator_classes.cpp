// The five evaluator classes and the registry's two module functions. An evaluation runs on the
// calling thread; child processes are waited for without the interpreter lock, and a
// KeyboardInterrupt ends them and is raised.
#include <array>

#include "dorv-eval/src/python/classes.hpp"
#include "platform/pyffi/child_wait.hpp"

namespace dorv_eval::python {

namespace {

using pyffi::Ref;
using pyffi::Result;

Result<Ref> name(const EvaluatorObject& e) { return pyffi::str(e.evaluator->name()); }

Result<Ref> evaluate(const EvaluatorObject& e, const EvalContext* ctx) {
  EvalResult r = e.evaluator->evaluate(*ctx, pyffi::python_waiter());
  if (PyErr_Occurred()) return pyffi::fetch();
  return eval_result_class().wrap(std::move(r));
}

template <pyffi::Text Registered>
Result<EvaluatorObject> make() {
  auto handle = evaluators::evaluator_by_name(Registered.view());
  if (!handle) pyffi::panic("evaluator not registered");
  return EvaluatorObject{std::move(handle)};
}

// One evaluator class: its qualified name, its short name (for argument messages and the
// constructor's text signature), the registry name of its evaluator and its docstring.
template <pyffi::Text Qualified, pyffi::Text Class, pyffi::Text Signature, pyffi::Text Registered>
pyffi::Class<EvaluatorObject>& declare(const char* doc) {
  static pyffi::Class<EvaluatorObject> cls({
      .name = Qualified.chars,
      .constructor = pyffi::constructor<Signature, make<Registered>>(doc),
      .items =
          {
              pyffi::method<Class, "name($self)", name>(),
              pyffi::method<Class, "evaluate($self, ctx)", evaluate>(),
          },
      .flags = Py_TPFLAGS_IMMUTABLETYPE,
  });
  return cls;
}

#define DORV_EVALUATOR_CLASS(Name, registered)                                                            \
  declare<"dorv_agent._dorv_agent.eval." #Name, #Name, #Name "()", registered>("Python wrapper for `" #Name \
                                                                              "`.")

Result<Ref> evaluator_known(std::string_view name) {
  return pyffi::boolean(evaluators::evaluator_by_name(name) != nullptr);
}

Result<Ref> default_evaluator_names() {
  std::vector<std::string> names;
  for (const auto& e : evaluators::default_evaluators()) names.emplace_back(e->name());
  return pyffi::str_list(names);
}

PyMethodDef kFunctions[] = {
    pyffi::function<"default_evaluator_names()", default_evaluator_names>(),
    pyffi::function<"evaluator_known(name)", evaluator_known>(),
};

}  // namespace

std::span<PyMethodDef> registry_functions() { return kFunctions; }

pyffi::Class<EvaluatorObject>& evaluator_class(std::size_t index) {
  switch (index) {
    case 0: return DORV_EVALUATOR_CLASS(DiffNonemptyEvaluator, "diff_nonempty");
    case 1: return DORV_EVALUATOR_CLASS(DiffAppliesEvaluator, "diff_applies");
    case 2: return DORV_EVALUATOR_CLASS(RustCompilesEvaluator, "rust_compiles");
    case 3: return DORV_EVALUATOR_CLASS(TestsPassEvaluator, "tests_pass");
    default: return DORV_EVALUATOR_CLASS(PatternMatchEvaluator, "pattern_match");
  }
}

}  // namespace dorv_eval::python
