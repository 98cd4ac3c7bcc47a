// The folders a workspace write never enters, decided on opened directories (device and inode)
// rather than on names: a model-written file in a repository's folder could make the next git
// command run a program of its choosing, and one in a `.dorv` folder could repoint the user's own
// backends at the next resolve.
//
// The walk goes up by ".." from the directory written into. No directory it meets may be
//   - held under the name ".git" or ".dorv" by its parent;
//   - what a workspace's `.git` or `.dorv` resolves to (links followed, wherever they lead);
//   - the repository folder that a workspace's `.git` file names ("gitdir: ", as git writes for
//     --separate-git-dir and bare-worktree layouts), when it lies beneath that workspace.
// So neither a link to such a folder under another name nor a folder swapped for such a link while
// a write runs reaches into it.
//
// With GuardReach::Root the walk ends at the root, the one workspace, whose own directory is never
// refused. With GuardReach::Top it goes on to the top of the file system and takes every directory
// on the way as a workspace: for a root that is only the folder of a file the caller names
// (`tools.edit`), which may itself be, or lie in, such a folder.
#pragma once

#include <string>
#include <string_view>

#include "dorv-tools/src/tools_error.hpp"

namespace dorv_tools {

enum class GuardReach { Root, Top };

// Fails with the `.git` or the `.dorv` refusal naming `shown` when the opened directory `dir`, or a
// directory above it, is a guarded folder; `root` is the workspace root (unused with
// GuardReach::Top). A directory that does not lie beneath the root gives EXDEV.
Result<void> check_not_guarded(int root, int dir, std::string_view shown, GuardReach reach);

// check_not_guarded for the deepest existing directory of the directory part of `relative_path`
// beneath `root` (the root itself when none exists below it); the refusal names `relative_path`.
Result<void> check_outside_guarded_dirs(int root, std::string_view relative_path, GuardReach reach);

// The path that `tools.edit` is given, whose folder `root` becomes the root of its diff: refused
// when the path has a `.git` or `.dorv` component, or when that folder (opened following links) is
// or lies in a guarded folder (GuardReach::Top); the refusal names `path`. A folder that cannot be
// opened passes: the edit itself then reports why.
Result<void> check_edit_path(std::string_view path, const std::string& root);

}  // namespace dorv_tools
