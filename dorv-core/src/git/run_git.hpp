// dorv_core::git::run_git — a git run, prepared by the hermetic command, that starts no program
// the repository's configuration, its includes or its attributes name, and uses no transport.
//
// Switches: the hermetic command turns off fsmonitor, hooks, pagers and external diffs; callers
// also pass --no-textconv where text conversion could apply.
//
// Transport: every run (listings included) gets the fixed override `protocol.allow=never`, so no
// git process fetches anything. A partial clone's missing object fails the run instead of being
// fetched lazily, which would run whatever the repository names for its remote: an upload-pack
// command, a proxy, a credential helper, a remote helper. A repository's own
// `protocol.<name>.allow` outranks `protocol.allow`, so each one it sets is set to never as well.
//
// The listing: before the real run, a `git config` run asks the configuration seen from the
// working directory for its `filter.*`, `protocol.*` and `diff.submodule` keys. It starts nothing
// and resolves includes, conditional includes, the per-worktree file and a gitfile's repository
// exactly as the real run will. When the listing fails, its outcome is the run's: the real
// command would read the same configuration.
//
// Filter drivers have no switch in the git releases we run on: every driver the listing finds
// gets empty clean, smudge and process commands and is not required (a required driver without a
// command would fail the run).
//
// Submodules: a repository's `diff.submodule=diff` makes `git diff` start a child `git diff` in
// each submodule, and that child gets neither --no-ext-diff nor --no-textconv. Unless the
// repository's submodule format is "log" (which git draws itself, starting no child), the run gets
// `diff.submodule=short`, git's default format.
//
// The overrides travel as GIT_CONFIG_COUNT, GIT_CONFIG_KEY_<n> and GIT_CONFIG_VALUE_<n>: command
// scope, which outranks every file. They hold any name (a "-c" argument cannot name one
// containing "="), reach the git processes git itself starts (a lazy fetch, a submodule's
// status), and leave the hermetic command's "-c" list as it is.
#pragma once

#include <expected>
#include <optional>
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
  // The run may ask checked-out submodules for their status (git diff does): the drivers and
  // protocols their own configurations define are neutralised too, found by listing the index's
  // submodules and each one's filter keys in turn, nested ones included.
  bool submodules = false;
};

// Runs git in `cwd` with `args` to its end, through `wait`. Fails with the hermetic command's
// not-found error (os_code 0) or with the error number of a start that failed.
std::expected<os::Collected, error::IoError> run_git(std::string_view cwd, const std::vector<std::string>& args,
                                                     const RunOptions& options = {},
                                                     const os::Waiter& wait = {});

// The driver names in `git config -z --get-regexp` output (with or without --name-only) of
// `filter.*` keys, each once, in order of first appearance.
std::vector<std::string> filter_driver_names(std::string_view listing);

// The protocol names in such a listing (of `protocol.*` keys): the <name> of each
// `protocol.<name>.allow` key, each once, in order of first appearance.
std::vector<std::string> protocol_names(std::string_view listing);

// The submodule format git takes from such a listing (with values) of `diff.submodule` keys: the
// last of "short", "log" and "diff" (git passes over any other value), or none.
std::optional<std::string> submodule_format(std::string_view listing);

// The GIT_CONFIG_COUNT, GIT_CONFIG_KEY_<n> and GIT_CONFIG_VALUE_<n> entries that carry a run's
// configuration overrides: the fixed override (`protocol.allow=never`), then
// `diff.submodule=short` when `default_submodule_format`, then `protocol.<name>.allow=never` for
// each protocol, then, for each driver, empty commands and not required.
std::vector<std::string> config_override_env(const std::vector<std::string>& protocols,
                                             const std::vector<std::string>& drivers, bool default_submodule_format);

}  // namespace dorv_core::git
