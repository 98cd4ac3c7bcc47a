// dorv_core::git::run_git — a git run, prepared by the hermetic command, that starts no program
// the repository's configuration, its includes or its attributes name.
//
// The hermetic command turns off fsmonitor, hooks, pagers and external diffs (callers also pass
// --no-textconv where text conversion could apply). Filter drivers have no such switch in the git
// releases we run on, so the configuration seen from the working directory is first asked for its
// `filter.*` keys by a `git config` run, which starts nothing and resolves includes, conditional
// includes, the per-worktree file and a gitfile's repository exactly as the real run will. Every
// driver found then gets empty clean, smudge and process commands and is not required (a required
// driver without a command would fail the run). The overrides travel as GIT_CONFIG_COUNT,
// GIT_CONFIG_KEY_<n> and GIT_CONFIG_VALUE_<n>, which hold any driver name (a "-c" argument cannot
// name one containing "=") and reach the git processes git itself starts. A repository naming no
// driver gets the hermetic command exactly. When the listing fails, its outcome is the run's: the
// real command would read the same configuration.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "dorv-core/src/error/io_error.hpp"
#include "dorv-core/src/git/hermetic_git.hpp"
#include "platform/os/child_process.hpp"

namespace dorv_core::git {

struct RunOptions {
  os::CollectLimits limits;  // the listing keeps only `interrupted` of these
  bool input_pipe = false;   // `limits.input` is written to git's standard input
  // The run may ask checked-out submodules for their status (git diff does): the drivers their
  // own configurations define are neutralised too, found by listing the index's submodules and
  // each one's filter keys in turn, nested ones included.
  bool submodules = false;
};

// Runs git in `cwd` with `args` to its end, through `wait`. Fails with the hermetic command's
// not-found error (os_code 0) or with the error number of a start that failed.
std::expected<os::Collected, error::IoError> run_git(std::string_view cwd, const std::vector<std::string>& args,
                                                     const RunOptions& options = {},
                                                     const os::Waiter& wait = {});

// The driver names in `git config -z --name-only --get-regexp` output of `filter.*` keys, each
// once, in order of first appearance.
std::vector<std::string> filter_driver_names(std::string_view listing);

// The environment entries that empty the commands of each driver and make it not required.
std::vector<std::string> filter_neutralising_env(const std::vector<std::string>& drivers);

}  // namespace dorv_core::git
