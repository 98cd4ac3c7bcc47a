// Write-once files: a final name appears only by an atomic move of a complete, flushed temporary
// file, and an existing name is never replaced. Readers never see a partial file under a final
// name.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/os/file_system.hpp"

namespace os {

// Moves `from` to `to` without ever replacing `to` (EEXIST when it exists): renameat2 with
// RENAME_NOREPLACE, or, where the kernel does not offer it (after its first refusal the process
// stops asking) or the file system refuses the flag, a hard link at `to` and the removal of
// `from` (a failure of that removal is ignored).
IoResult<void> move_noreplace(FileSystem& fs, const std::string& from, const std::string& to);

// Writes `bytes` under the new name `target`: a temporary file in `dir` (temp_file.hpp) with
// `mode`, every byte, flushed, then moved into place with move_noreplace. When `target` exists
// the result is EEXIST and nothing is left behind. The directory is not flushed: a caller that
// needs the name to survive a power loss flushes it (sync_dir) afterwards.
IoResult<void> write_new_file(FileSystem& fs, const std::string& dir, const std::string& target,
                              std::string_view bytes, mode_t mode);

}  // namespace os
