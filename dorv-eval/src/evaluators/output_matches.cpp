/*
 * Runs the case's command in the edited workspace with its timeout, then compares its standard
 * output with expected_output through compare_normalized. A missing expected_output or
 * [output_match] passes, and an empty command fails. A timeout or an exit code other than 0 fails
 * before any comparison. Normalize warnings are appended to the details whether the comparison
 * passes or fails.
 */
#include "dorv-eval/src/evaluators/output_matches.hpp"

#include <fmt/format.h>

#include "dorv-eval/src/evaluators/normalize.hpp"
#include "dorv-eval/src/evaluators/run_with_timeout.hpp"
#include "platform/text/debug_quote.hpp"
#include "platform/text/white_space.hpp"

namespace dorv_eval::evaluators {

namespace {

constexpr std::string_view kName = "output_matches";

// ["a", "b"]: each element quoted with backslash escapes.
std::string list_form(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += text::debug_quoted(items[i]);
  }
  return out + "]";
}

// Prints the exit code as Some(n), or None when there is no code, e.g. "run exited with Some(1)".
std::string optional_form(std::optional<int> code) {
  return code ? fmt::format("Some({})", *code) : std::string("None");
}

}  // namespace

EvalResult OutputMatchesEvaluator::evaluate(const EvalContext& context, const os::Waiter& wait) const {
  const TestCase& c = context.test_case;
  if (!c.expected_output) return EvalResult::pass(std::string(kName), "no expected_output configured");
  if (!c.output_match) return EvalResult::pass(std::string(kName), "no [output_match] configured");
  const OutputMatch& spec = *c.output_match;
  if (spec.run.empty()) return EvalResult::fail(std::string(kName), "[output_match].run is empty");

  // The command runs in the workspace, the tree after the worker's edits, not in the baseline.
  RunSpec run{spec.timeout_ms, spec.run, context.workspace, {}};
  RunOutput out = run_with_timeout(run, wait);
  // A timeout is reported before the exit code; with no timeout set, the message shows 0 ms.
  if (out.timed_out)
    return EvalResult::fail(std::string(kName),
                            fmt::format("run timed out after {} ms: {}", spec.timeout_ms.value_or(0), list_form(spec.run)));
  if (out.exit_code != 0)
    return EvalResult::fail(std::string(kName), fmt::format("run exited with {} (stderr: {})",
                                                            optional_form(out.exit_code), text::trim(out.stderr_text)));
  // Only stdout is compared; stderr shows up only in the message for an exit code other than 0.
  Comparison cmp = compare_normalized(out.stdout_text, *c.expected_output, spec);
  std::string suffix;
  if (!cmp.warnings.empty()) suffix = fmt::format(" (normalize warnings: {})", fmt::join(cmp.warnings, "; "));
  if (cmp.equal) return EvalResult::pass(std::string(kName), "stdout matched expected_output" + suffix);
  // The byte counts are those of the raw texts, before normalisation, so two outputs can differ
  // here in size even though they failed only after normalising.
  return EvalResult::fail(std::string(kName), fmt::format("stdout != expected_output ({} vs {} bytes){}",
                                                          out.stdout_text.size(), c.expected_output->size(), suffix));
}

}  // namespace dorv_eval::evaluators
