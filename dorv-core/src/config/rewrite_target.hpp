// The configuration file a migration may rewrite, held by descriptors rather than by a path: the
// configuration directory is opened once, the directory holding the file is opened beneath it
// (the kernel refusing every step that would leave it), and the file is named only relative to
// that descriptor, never through a final symbolic link. A name swapped for a link after the file
// was judged is read as a link (and refused), and a rename onto it replaces the link itself, so
// nothing outside the configuration directory is ever read as the file or replaced.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/os/file_system.hpp"
#include "platform/os/unique_fd.hpp"

namespace dorv_core::config {

struct RewriteTarget {
  os::UniqueFd dir;       // the directory holding the file
  std::string name;       // the file's name in it
  std::string canonical;  // the file's path when it was judged: for the lock and the messages
};

// The file at `canonical` (an absolute, link-free path) when it lies beneath `config_dir`, is
// there and is no symbolic link: none when the directory cannot be opened or the file is not
// beneath it. The directory is opened through its resolved path with no link allowed on the way,
// so it is the directory that path names, with no /proc needed to tell.
std::optional<RewriteTarget> open_rewrite_target(os::FileSystem& fs, const std::string& canonical,
                                                 const std::string& config_dir);

// Removes the replacement temporaries ".{name}.{pid}-{n}-{n}.tmp" of the target's file whose
// writer (the process the name carries) is gone. Called while holding the configuration lock.
void reclaim_replace_temporaries(os::FileSystem& fs, const RewriteTarget& target);

}  // namespace dorv_core::config
