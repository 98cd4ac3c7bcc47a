// The diff_applies evaluator: whether the worker's diff applies cleanly to the untouched
// workspace. The baseline is copied into a fresh directory (mode 0700) under the system's
// temporary directory, made a git repository, and `git apply --check --ignore-space-change` is
// fed the diff while its output is drained. Both git runs start nothing the baseline or the host
// configures (see run_git). The directory is removed on every path. A raw
// emission that is a unified diff (fenced or not, CRLF or not) is preferred to the captured diff.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "dorv-eval/src/evaluators/evaluator.hpp"

namespace dorv_eval::evaluators {

class DiffAppliesEvaluator final : public Evaluator {
 public:
  std::string_view name() const override { return "diff_applies"; }
  EvalResult evaluate(const EvalContext& context, const os::Waiter& wait) const override;
  using Evaluator::evaluate;
};

// The diff text to check and its label ("raw emission" or "captured diff").
std::pair<std::string, std::string_view> diff_to_apply(const dorv_acp_worker::TaskReply& reply);

}  // namespace dorv_eval::evaluators
