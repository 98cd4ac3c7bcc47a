// Confined file-system access beneath a directory handle.
//
// Every path is resolved by the kernel (openat2 with RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS)
// strictly beneath the directory descriptor it is relative to: an absolute path, a ".." that
// leaves the directory, or a symbolic link whose resolution leaves it (or has an absolute target)
// fails with EXDEV; the kernel's magic links fail with ELOOP. Symbolic links with a relative
// target that stays beneath are followed. There is no fallback: a kernel without openat2 gives
// its own error (ENOSYS). Every descriptor is close-on-exec; failures are error numbers.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "platform/os/unique_fd.hpp"

namespace os {

// Opens `root` as a directory (read-only), following symbolic links on the way.
std::expected<UniqueFd, int> open_root(const std::string& root);

// openat2 of `path` relative to `dir`, confined beneath it; `flags` get O_CLOEXEC added.
std::expected<UniqueFd, int> open_beneath(int dir, std::string_view path, int flags, mode_t mode = 0);

// openat2 of `path` where none of its components may be a symbolic link (ELOOP when one is): the
// descriptor names what the path, as written, names at the moment of the call.
std::expected<UniqueFd, int> open_link_free(std::string_view path, int flags);

// Makes every directory named by the relative `path` exist beneath `dir`, one component at a
// time (mode 0755 less the creation mask). A component that exists but is no directory gives
// ENOTDIR; a parent or root component gives EXDEV.
std::expected<void, int> create_dirs_beneath(int dir, std::string_view path);

// The directory holding the final name of `path` (a duplicate of `dir` when the path has no
// directory part) and that final name. A path without a final name gives EINVAL.
std::expected<std::pair<UniqueFd, std::string>, int> open_parent_beneath(int dir, std::string_view path);

// renameat between the parents of `from` and `to`, both resolved beneath `dir`. An existing
// target is replaced atomically; a target that is a symbolic link is itself replaced.
std::expected<void, int> rename_beneath(int dir, std::string_view from, std::string_view to);

}  // namespace os
