// eval.EvalResult and eval.EvalContext.
#include <fmt/format.h>

#include <filesystem>

#include "dorv-acp-worker/src/task_reply_class.hpp"
#include "dorv-eval/src/python/classes.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_eval::python {

namespace {

using pyffi::Ref;
using pyffi::Result;

// ---- EvalResult

Result<EvalResult> make_result(std::string_view evaluator, bool passed, double score, std::string_view details) {
  // All four fields are taken as given, with no check that score agrees with passed or lies in any
  // range.
  EvalResult r;
  r.evaluator = std::string(evaluator);
  r.passed = passed;
  r.score = score;
  r.details = std::string(details);
  return r;
}

// Named with a trailing underscore because pass is a Python keyword. Built with the class the
// method was called on.
Result<Ref> pass_(PyTypeObject* cls, std::string_view evaluator, std::string_view details) {
  return pyffi::Class<EvalResult>::make(cls, EvalResult::pass(std::string(evaluator), std::string(details)));
}
Result<Ref> fail(PyTypeObject* cls, std::string_view evaluator, std::string_view details) {
  return pyffi::Class<EvalResult>::make(cls, EvalResult::fail(std::string(evaluator), std::string(details)));
}

Result<Ref> evaluator(const EvalResult& r) { return pyffi::str(r.evaluator); }
Result<Ref> passed(const EvalResult& r) { return pyffi::boolean(r.passed); }
Result<Ref> score(const EvalResult& r) { return pyffi::f64(r.score); }
Result<Ref> details(const EvalResult& r) { return pyffi::str(r.details); }

Result<Ref> result_repr(const EvalResult& r) {
  // Score goes through score_text, and details are left out of the representation.
  return pyffi::str(fmt::format("EvalResult(evaluator='{}', passed={}, score={})", r.evaluator, r.passed,
                                score_text(r.score)));
}

// ---- EvalContext

Result<EvalContext> make_context(TestCase test_case, const std::filesystem::path& workspace,
                                 const std::filesystem::path& baseline, PyObject* reply) {
  // reply arrives as a raw object and is accepted only if task_reply_of recognises it. Anything
  // else gives a TypeError naming "reply".
  const dorv_acp_worker::TaskReply* r = dorv_acp_worker::python_module::task_reply_of(reply);
  if (r == nullptr) return pyffi::wrong_type(reply, "reply", "TaskReply");
  // The case is moved in from the converted argument, and both paths are stored in native form.
  return EvalContext{std::move(test_case), workspace.native(), baseline.native(), *r};
}

// The case property wraps the case stored in the context as an eval.TestCase object.
Result<Ref> context_case(const EvalContext& c) { return test_case_class().wrap(c.test_case); }
// Paths that are not valid UTF-8 are returned with the invalid bytes replaced.
Result<Ref> context_workspace(const EvalContext& c) { return pyffi::str(text::utf8_lossy(c.workspace)); }
Result<Ref> context_baseline(const EvalContext& c) { return pyffi::str(text::utf8_lossy(c.baseline)); }
Result<Ref> context_reply(const EvalContext& c) { return dorv_acp_worker::python_module::task_reply_class().wrap(c.reply); }

}  // namespace

pyffi::Class<EvalResult>& eval_result_class() {
  // A function-local static, built on first use and shared by every caller.
  static pyffi::Class<EvalResult> cls({
      .name = "dorv_agent._dorv_agent.eval.EvalResult",
      .constructor = pyffi::constructor<"EvalResult(evaluator, passed, score, details)", make_result>(),
      .items =
          {
              pyffi::method<"EvalResult", "pass_($cls, evaluator, details)", pass_>(),
              pyffi::method<"EvalResult", "fail($cls, evaluator, details)", fail>(),
          },
      .properties =
          {
              pyffi::property<evaluator>("evaluator"),
              pyffi::property<passed>("passed"),
              pyffi::property<score>("score"),
              pyffi::property<details>("details"),
          },
      .flags = Py_TPFLAGS_IMMUTABLETYPE,
      .slots = {pyffi::repr<result_repr>()},
  });
  return cls;
}

pyffi::Class<EvalContext>& eval_context_class() {
  static pyffi::Class<EvalContext> cls({
      .name = "dorv_agent._dorv_agent.eval.EvalContext",
      .constructor = pyffi::constructor<"EvalContext(case, workspace, baseline, reply)", make_context>(),
      .properties =
          {
              pyffi::property<context_case>("case"),
              pyffi::property<context_workspace>("workspace"),
              pyffi::property<context_baseline>("baseline"),
              pyffi::property<context_reply>("reply"),
          },
      .flags = Py_TPFLAGS_IMMUTABLETYPE,
  });
  return cls;
}

}  // namespace dorv_eval::python

namespace pyffi {

// Any object that is not an EvalResult instance gives a TypeError naming the argument. Otherwise
// the stored result is returned by value.
Result<dorv_eval::EvalResult> Converter<dorv_eval::EvalResult>::convert(PyObject* obj, const char* name) {
  auto& cls = dorv_eval::python::eval_result_class();
  if (!cls.is_instance(obj)) return wrong_type(obj, name, "EvalResult");
  return cls.of(obj);
}

Result<const dorv_eval::EvalContext*> Converter<const dorv_eval::EvalContext*>::convert(PyObject* obj,
                                                                                       const char* name) {
  auto& cls = dorv_eval::python::eval_context_class();
  if (!cls.is_instance(obj)) return wrong_type(obj, name, "EvalContext");
  // Points at the value stored inside the Python object, so it stays valid only as long as that
  // object lives, which a call argument guarantees for the call.
  return &cls.of(obj);
}

}  // namespace pyffi
