#include "dorv-acp-worker/src/diff/capture_diff.hpp"

#include <vector>

#include "dorv-acp-worker/src/diagnostics.hpp"
#include "dorv-core/src/git/hermetic_git.hpp"
#include "platform/os/error_text.hpp"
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
  auto command = dorv_core::git::hermetic_git_command(
      workspace, {"diff", "--no-color", "--no-ext-diff", "--no-textconv"});
  if (!command) return could_not_invoke(command.error().text());

  os::SpawnSpec spec;
  spec.program = std::move(command->program);
  spec.args = std::move(command->args);
  spec.cwd = std::move(command->cwd);
  for (auto& [name, value] : command->env) spec.env.push_back(name + "=" + value);
  spec.own_process_group = true;  // an interrupt ends git and whatever it started
  auto child = os::spawn(spec);
  if (!child) return could_not_invoke(os::error_text(child.error()));

  os::Collected run = child->run_to_end({}, wait);
  if (run.interrupted) return {.diff = {}, .interrupted = true};
  if (run.exit_code() != 0) {
    warn({kTarget, "git diff returned non-zero status", "stderr", text::utf8_lossy(run.err)});
    return {};
  }
  return {.diff = text::into_utf8_lossy(std::move(run.out)), .interrupted = false};
}

}  // namespace dorv_acp_worker
