// Files of a harness store: bounded reads, write-once files and durable replacement, every
// operation through the store's file system (platform/os/file_system.hpp).
//
// Guarantees: a final name only ever appears by an atomic rename (or link) of a complete, flushed
// temporary file, so readers never see a partial file; write-once names are never replaced; every
// descriptor is close-on-exec; a file is read only after its descriptor proved it a regular file
// (opened without waiting, so a FIFO cannot block), and never more than the limit plus one byte;
// every directory the store creates is flushed into its parent.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "agent-harness/src/harness_error.hpp"
#include "platform/os/file_system.hpp"

namespace agent_harness::store {

using os::IoError;

// The file at `path` (symbolic links followed), which must be a regular file of at most `limit`
// bytes ("record is not a regular file", "record bytes exceed limit {}").
std::expected<std::string, IoError> read_limited(const std::string& path, std::uint64_t limit,
                                                 os::FileSystem& fs = os::real_file_system());

// Writes `bytes` under `target` once: an existing file with equal bytes is accepted untouched,
// one with other bytes refused. Failures are Storage "{target}: {cause}".
HarnessResult<void> write_once(os::FileSystem& fs, const std::string& target, std::string_view bytes,
                               std::uint64_t limit);

// Replaces `target` (in `dir`) by a file holding `bytes`: `dir` is created if needed and flushed,
// then a temporary sibling is written, flushed and renamed over the target, and `dir` is flushed
// again. Failures are Storage with the cause (for the temporary file, " at path " and its quoted
// absolute path appended).
HarnessResult<void> durable_replace(os::FileSystem& fs, const std::string& dir, const std::string& target,
                                    std::string_view bytes);

// Creates `dir` and its missing parents (mode 0777 before the umask), each flushed into its parent.
std::expected<void, IoError> create_dir_all(os::FileSystem& fs, const std::string& dir);

// Removes the temporary files that dead writers left in `dir` (see os::reclaim_temporaries).
void reclaim_temporaries(os::FileSystem& fs, const std::string& dir);

}  // namespace agent_harness::store
