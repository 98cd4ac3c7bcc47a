// The trust test of a project `.dorv` directory and of everything read beneath it: what another
// local user could have put there or could change is not used. The test is made on the status of
// an opened descriptor, so what is judged is what is then read.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "dorv-core/src/config/config_warning.hpp"

namespace dorv_core::config {

// Owned by this process's user or by root, not writable by others, and writable by its group
// only when that group is the owner's private group: the owner's primary group, listing no other
// member and the primary group of no other account (the layout a umask of 002 gives).
bool trusted_project_entry(const struct stat& st);

// The owner's private group, as above; false when either cannot be looked up.
bool private_group_of(uid_t owner, gid_t group);

// "dorv: warning: skipping {what} {path}: the {kind} is owned by another user or writable by
// group or others", with kind "directory" or "file".
void warn_untrusted(const WarningSink* sink, std::string_view what, const std::string& path, bool directory);

}  // namespace dorv_core::config
