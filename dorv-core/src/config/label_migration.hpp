// The label migration every configuration file passes through before it is parsed: old
// `[tenacity]` labels are translated (tenacity_rewrite.hpp). A file that may be rewritten (one
// inside the configuration directory) is read and rewritten under the configuration lock with a
// durable replacement, and only when no one changed it between the two reads; every other file,
// and every file whose rewrite fails, is translated in memory only. Notices go to the sink.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "dorv-core/src/config/config_warning.hpp"
#include "platform/os/file_system.hpp"

namespace dorv_core::config {

// The text for the caller to parse (as read, or translated), or the error of reading the file.
// The file may be rewritten only when `rewrite_dir` (the configuration directory) is given and
// the file, once resolved, lies beneath it; it is then read and replaced through descriptors
// (rewrite_target.hpp), only while its name still names the file last read, whose mode the new
// file takes (a file saved or swapped in meanwhile is left alone, and the text translated in
// memory); the replacement temporaries of dead writers beside it are removed under the lock. A file that does not exist is only read (and fails): no lock, no directory is
// created for it.
std::expected<std::string, os::IoError> migrate_config_text(const std::string& path, const std::optional<std::string>& rewrite_dir,
                                                            const WarningSink& sink, os::FileSystem& fs = os::real_file_system());

// The same migration of a file the caller opened and judged, held as the descriptor `file`:
// every read is of that descriptor, from its start, so no other file's bytes are ever taken. It
// is rewritten as above only while its name, in the held directory, still names that file when
// the replacement is made; otherwise it is translated in memory, with the notice a file that is
// not rewritten gets.
std::expected<std::string, os::IoError> migrate_judged_config_text(const std::string& path, int file,
                                                                   const std::optional<std::string>& rewrite_dir,
                                                                   const WarningSink& sink,
                                                                   os::FileSystem& fs = os::real_file_system());

// Whether the file at `path` lies inside `config_dir` once both are resolved (`..` and links):
// the test for `may_rewrite`. False when either cannot be resolved.
bool lies_inside_config_dir(const std::string& path, const std::string& config_dir);

// Reads a configuration file as text: opened close-on-exec and non-blocking, refused unless it
// is a regular file (on the open descriptor), read up to a bound, checked to be UTF-8. `flags`
// are added to the open (O_NOFOLLOW).
os::IoResult<std::string> read_config_source(os::FileSystem& fs, const std::string& path, int flags = 0);
// The same reading of a file the caller opened (without blocking) and holds, from its start
// whatever the descriptor's offset, so a held file may be read again.
os::IoResult<std::string> read_config_fd(os::FileSystem& fs, int fd);

// The process-wide flag that keeps the lock-failure text to one notice (for tests).
void reset_lock_warning_for_tests();

}  // namespace dorv_core::config
