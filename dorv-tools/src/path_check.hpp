// The lexical check every workspace write passes first: a relative path may hold only normal
// names and a leading ".", no component named ".git" (a model-written .git/config could make the
// next git command run a program of its choosing) or ".dorv" (a model-written .dorv/config.toml
// or drop-in could repoint the user's own backends at the next resolve), and must not end in "/"
// or "/." (it names a directory; git refuses it too). The names are compared exactly, case
// included.
#pragma once

#include <string_view>

#include "dorv-tools/src/tools_error.hpp"

namespace dorv_tools {

// "refusing to write '{}': path escapes the workspace (absolute or `..` component)".
ToolsError path_escape_error(std::string_view path);
// "refusing to write '{}': path enters a `.git` directory".
ToolsError git_dir_error(std::string_view path);
// "refusing to write '{}': path enters a `.dorv` directory".
ToolsError dorv_dir_error(std::string_view path);
// "refusing to write '{}': path names a directory (it ends in `/`)", or "`/.`" for a path that
// ends so.
ToolsError directory_path_error(std::string_view path);

// The folders a workspace write never enters, by name, each with the refusal that names the path.
struct GuardedName {
  const char* name;
  ToolsError (*refusal)(std::string_view path);
};
inline constexpr GuardedName kGuardedNames[] = {{".git", git_dir_error}, {".dorv", dorv_dir_error}};

// Fails with the refusal of the first component of `path` named ".git" or ".dorv"; the path may be
// of any form (absolute, with ".." components).
Result<void> check_guarded_names(std::string_view path);

// Passes when every component is a normal name other than ".git" and ".dorv", or the current
// directory, and the path does not end in "/" or "/.". A path failing several rules gets the
// first of these refusals: escape, `.git` or `.dorv` (whichever component comes first),
// directory.
Result<void> check_relative_path(std::string_view path);

}  // namespace dorv_tools
