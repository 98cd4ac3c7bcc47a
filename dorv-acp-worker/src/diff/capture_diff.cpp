/*
 * Runs git diff in the workspace and turns each outcome into a DiffCapture: the diff text on
 * success, only the interrupted flag when the wait is stopped, and empty text with one warning for
 * any other failure.
 */
#include "dorv-acp-worker/src/diff/capture_diff.hpp"

#include "dorv-acp-worker/src/diagnostics.hpp"
#include "dorv-core/src/git/run_git.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_acp_worker {

namespace {

constexpr std::string_view kTarget = "dorv_acp_worker::diff";

DiffCapture could_not_invoke(std::string error) {
  warn({kTarget, "could not invoke git diff", "error", std::move(error)});
  return {};
}

}  // namespace

DiffCapture capture_diff(std::string_view workspace, const os::Waiter& wait) {
  auto run = dorv_core::git::run_git(workspace, {"diff", "--no-color", "--no-ext-diff", "--no-textconv"},
                                     {.submodules = true}, wait);
  // A run that could not start, such as git missing from PATH, puts its error text into the
  // warning.
  if (!run) return could_not_invoke(run.error().text());
  // An interrupted run gives no warning, and the caller decides what to raise.
  if (run->interrupted) return {.diff = {}, .interrupted = true};
  if (run->exit_code() != 0) {
    warn({kTarget, "git diff returned non-zero status", "stderr", text::utf8_lossy(run->err)});
    return {};
  }
  return {.diff = text::into_utf8_lossy(std::move(run->out)), .interrupted = false};
}

}  // namespace dorv_acp_worker
