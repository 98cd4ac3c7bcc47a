// Durable replacement of a configuration file: the new content goes to a hidden temporary
// ".{name}.{token}.tmp" beside the target (the target's mode bits when it exists, else 0o666
// less the umask), is flushed, renamed over the target, and the directory is flushed. A reader
// sees the old bytes or the new ones, never others.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "dorv-core/src/config/config_file_error.hpp"
#include "platform/os/file_system.hpp"

namespace dorv_core::config {

// The last component of a path (trailing slashes and "." components ignored); none for a path
// that ends in ".." or names the root or nothing.
std::optional<std::string> path_file_name(std::string_view path);
// The directory part of a path ("" when it has none).
std::string path_parent(std::string_view path);

// Flushes the directory holding `path`; nothing to do for a path without a parent.
std::expected<void, ConfigFileError> sync_parent_dir(os::FileSystem& fs, const std::string& path);

// An I/O error (temporary, mode, write or flush; the temporary is removed), a
// DurableReplaceError (rename or directory flush), or "{} has no file name". The errors name
// `shown` when it is given (the file's own path where `target` reaches it through a descriptor).
std::expected<void, ConfigFileError> durable_replace(os::FileSystem& fs, const std::string& target, std::string_view bytes,
                                                     const std::optional<std::string>& shown = std::nullopt);

// The same replacement of the file `name` in the directory open at `dir`, every step relative
// to that descriptor, made only while the name still names the file the caller judged and holds
// open as `judged`: the temporary is created there (never through a link) with the mode of the
// judged file, never that of whatever the name holds, and takes the name's place only while the
// name names the judged file (os/replace_judged.hpp); then the directory itself is flushed.
// False, with the name left as it was and the new file removed, when the name named another file
// (or none) by then or the file system offers no exchange; a file that other processes' renames
// put under the temporary name meanwhile stays there. The errors name `shown`.
std::expected<bool, ConfigFileError> durable_replace_at(os::FileSystem& fs, int dir, const std::string& name, std::string_view bytes,
                                                        int judged, const std::string& shown);

}  // namespace dorv_core::config
