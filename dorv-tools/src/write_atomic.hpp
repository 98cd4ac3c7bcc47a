// Workspace writes: a file is replaced by writing "<name>.dorv-tmp" beside it and renaming that
// over the target, every call confined beneath the workspace root by the kernel (see
// platform/os/beneath.hpp). Readers see the old or the new contents, never a partial file.
// Nothing is flushed to stable storage.
//
// The temporary file is opened without following a symbolic link and must be a regular file
// without other links, so a planted link or FIFO cannot redirect or stall the write.
//
// The directory written into is opened once (its missing parts made one at a time) and used
// through that descriptor for the temporary file and the rename. It, and every directory above it
// up to the root, must not be what the workspace's `.git` or `.dorv` resolves to nor a directory
// held under the name ".git" or ".dorv": the decision is made on the opened directories (device
// and inode), so neither a link to such a folder under another name nor a folder swapped for such
// a link while the write runs can reach into it. A path longer than the kernel accepts is refused
// before anything is made.
#pragma once

#include <string>
#include <string_view>

#include "dorv-tools/src/tools_error.hpp"

namespace dorv_tools {

// Fails with the `.git` or the `.dorv` refusal when the directory part of `relative_path`, resolved
// beneath the descriptor `root` (its deepest existing directory), is such a directory or lies
// inside one: the workspace's `.git` or `.dorv` (followed through links), or any directory named
// ".git" or ".dorv" by its parent.
Result<void> check_outside_guarded_dirs(int root, std::string_view relative_path);

// The temporary path of a target: its final name (or "dorv") plus ".dorv-tmp", in its
// directory part.
std::string temporary_path(std::string_view relative_path);

// Replaces or creates `relative_path` (which has passed check_relative_path) below `root`.
Result<void> write_atomic(const std::string& root, std::string_view relative_path, std::string_view contents);

}  // namespace dorv_tools
