/*
 * Fails a reply flagged as an empty diff or whose captured diff is only whitespace; otherwise
 * passes with the diff's byte count.
 */
#include "dorv-eval/src/evaluators/diff_nonempty.hpp"

#include <fmt/format.h>

#include "platform/text/white_space.hpp"

namespace dorv_eval::evaluators {

EvalResult DiffNonemptyEvaluator::evaluate(const EvalContext& context, const os::Waiter&) const {
  const auto& reply = context.reply;
  // The flag alone fails the case, even with diff text present.
  if (reply.empty_diff || text::trim(reply.diff).empty())
    return EvalResult::fail("diff_nonempty", "captured diff is empty (worker produced no edits)");
  return EvalResult::pass("diff_nonempty", fmt::format("captured {} bytes of diff", reply.diff.size()));
}

}  // namespace dorv_eval::evaluators
