// dorv_core::git — every git child of the core services is prepared here. git is found only in
// absolute PATH entries, gets fixed configuration overrides on its command line, and runs with a
// cleared environment holding a small fixed set of variables, so that neither user nor system
// configuration, a terminal prompt, a pager nor the inherited environment shapes what it does.
// Nothing is started here.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dorv-core/src/error/io_error.hpp"

namespace dorv_core::git {

// A child-process command, not started: the program's absolute path, its arguments (without the
// program name), its working directory and its whole environment, in order.
struct Command {
  std::string program;
  std::vector<std::string> args;
  std::string cwd;
  std::vector<std::pair<std::string, std::string>> env;
};

// The git command for `cwd` and the caller's arguments, or the not-found error
// "git executable not found in an absolute PATH entry".
std::expected<Command, error::IoError> hermetic_git_command(std::string_view cwd,
                                                            const std::vector<std::string>& args);
// The same command (program, overrides, working directory, environment) with the caller's
// arguments replaced by `args`.
Command with_caller_args(const Command& command, const std::vector<std::string>& args);
// The first "{entry}/{name}" of an absolute entry of `path` that is a regular file with an
// execute bit (symbolic links followed); relative and empty entries are skipped.
std::optional<std::string> find_in_absolute_path(std::string_view name, std::string_view path);

}  // namespace dorv_core::git
