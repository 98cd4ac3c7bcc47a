// The sandboxed command runner of the output_matches evaluator.
//
// The sandbox is exactly this: the marker variable DORV_EVAL_SANDBOX=1, standard input from
// /dev/null, the given working directory and a process group of the command's own, killed as a
// whole. No file-system, network, privilege or resource isolation is applied.
//
// Both output streams are drained in one poll loop while the command runs (no reader threads, so
// none can outlive a run); each keeps at most kCaptureCap bytes, the rest is read and dropped. At
// the deadline the group and the command are killed. When the command has ended, its group is
// signalled while the command is still unreaped (its id cannot have been reused), then it is
// reaped, and the pipes are drained for at most kGrace more (a descendant that left the group
// may hold them). Every outcome is a RunOutput; nothing is raised.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/child_process.hpp"

namespace dorv_eval::evaluators {

inline constexpr std::size_t kCaptureCap = std::size_t{64} << 20;
inline constexpr std::chrono::seconds kGrace{2};

struct RunSpec {
  std::optional<std::uint64_t> timeout_ms;  // from just after the command started; none: no limit
  std::vector<std::string> argv;            // program (searched along PATH when it has no slash), arguments
  std::string cwd;
  // Applied after the marker: a value sets the variable, none removes it; later entries win.
  std::vector<std::pair<std::string, std::optional<std::string>>> env_edits;
};

struct RunOutput {
  std::string stdout_text;  // invalid UTF-8 replaced
  std::string stderr_text;  // or the runner's own message on the early returns
  std::optional<int> exit_code;
  bool timed_out = false;
  bool interrupted = false;  // the waiter stopped the run (the command was killed and reaped)
};

RunOutput run_with_timeout(const RunSpec& spec, const os::Waiter& wait = {});

}  // namespace dorv_eval::evaluators
