// Directories that survive a power loss: flushing a directory, so that the names created,
// renamed or removed in it are on stable storage, and creating directories with their missing
// parents, each new one flushed into its parent.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/os/file_system.hpp"

namespace os {

// Opens `dir` for reading, flushes it (fsync) and closes it.
IoResult<void> sync_dir(FileSystem& fs, const std::string& dir);

// Makes `path` a directory, creating it and its missing parents with `mode` (before the process's
// file-creation mask). With `durable`, the parent of every directory created is flushed after the
// creation, so that a power loss cannot take the new directory away. An existing directory is
// accepted; an existing file that is not one gives ENOTDIR; an empty path gives EINVAL; a path of
// PATH_MAX bytes or more, or with a name longer than NAME_MAX, gives ENAMETOOLONG before anything
// is made.
IoResult<void> create_dirs(FileSystem& fs, const std::string& path, mode_t mode, bool durable);

}  // namespace os
