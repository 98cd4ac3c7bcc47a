// The evaluator interface and the context every evaluator reads: the case, the edited workspace,
// the untouched baseline and the worker's reply. Evaluators are stateless and never raise: every
// outcome is a result.
#pragma once

#include <string>
#include <string_view>

#include "dorv-acp-worker/src/task_reply.hpp"
#include "dorv-eval/src/evaluators/eval_result.hpp"
#include "dorv-eval/src/evaluators/test_case.hpp"
#include "platform/os/child_process.hpp"

namespace dorv_eval {

struct EvalContext {
  TestCase test_case;
  std::string workspace;  // after the worker's edits
  std::string baseline;   // before them
  dorv_acp_worker::TaskReply reply;
};

class Evaluator {
 public:
  virtual ~Evaluator() = default;
  // The evaluator's registry name.
  virtual std::string_view name() const = 0;
  // Evaluators that run a child process wait for it through `wait` (the Python layer's waiter
  // releases the interpreter lock and ends the child on KeyboardInterrupt, leaving the exception
  // pending for the caller to raise).
  virtual EvalResult evaluate(const EvalContext& context, const os::Waiter& wait) const = 0;
  EvalResult evaluate(const EvalContext& context) const { return evaluate(context, {}); }
};

}  // namespace dorv_eval
