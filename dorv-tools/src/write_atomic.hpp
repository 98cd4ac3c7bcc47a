// Workspace writes: a file is replaced by writing "<name>.dorv-tmp" beside it and renaming that
// over the target, every call confined beneath the workspace root by the kernel (see
// platform/os/beneath.hpp). Readers see the old or the new contents, never a partial file.
// Nothing is flushed to stable storage.
//
// The temporary file is opened without following a symbolic link and must be a regular file
// without other links, so a planted link or FIFO cannot redirect or stall the write.
//
// The directory written into is opened once (its missing parts made one at a time) and used
// through that descriptor for the temporary file and the rename. It must not be, nor lie in, a
// guarded folder (see guarded_dirs.hpp): the decision is made on the opened directories, before
// each directory is made and on the directory written into. A path longer than the kernel accepts
// is refused before anything is made.
#pragma once

#include <string>
#include <string_view>

#include "dorv-tools/src/guarded_dirs.hpp"
#include "dorv-tools/src/tools_error.hpp"

namespace dorv_tools {

// The temporary path of a target: its final name (or "dorv") plus ".dorv-tmp", in its
// directory part.
std::string temporary_path(std::string_view relative_path);

// Replaces or creates `relative_path` (which has passed check_relative_path) below `root`, the
// guarded folders looked for as far as `reach`.
Result<void> write_atomic(const std::string& root, std::string_view relative_path, std::string_view contents,
                          GuardReach reach);

}  // namespace dorv_tools
