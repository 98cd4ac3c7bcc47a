// The trust test of a project `.dorv` directory and of everything read beneath it: what another
// local user could have put there or could change is not used. The test is made on an opened
// descriptor (its status and its access ACL), so what is judged is what is then read.
#pragma once

#include <sys/stat.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dorv-core/src/config/config_warning.hpp"

namespace dorv_core::config {

// The entry the descriptor `fd` holds, `st` being its status: owned by this process's user or by
// root, not writable by others, and writable by its group only when that group is the owner's
// private group (the owner's primary group, listing no other member and the primary group of no
// other account: the layout a umask of 002 gives) and the entry has no extended POSIX ACL. With
// named users or groups in its ACL, the group bits are the ACL's mask and group write may be
// another user's; an ACL that cannot be read counts as such an ACL.
bool trusted_project_entry(int fd, const struct stat& st);

// The owner's private group, as above; false when either cannot be looked up.
bool private_group_of(uid_t owner, gid_t group);

// One account of the account database: its user and its primary group.
struct Account {
  uid_t uid = 0;
  gid_t group = 0;
};
// The next account of an enumeration: none at its end, or the error number that stopped it.
using NextAccount = std::function<std::expected<std::optional<Account>, int>()>;

// Whether `group` may be the primary group of an account other than `owner`: true when one is
// found, and true as well when the enumeration fails before its end (what it did not list may).
bool primary_group_of_another(uid_t owner, gid_t group, const NextAccount& next);

// "dorv: warning: skipping {what} {path}: the {kind} is owned by another user or writable by
// group or others", with kind "directory" or "file".
void warn_untrusted(const WarningSink* sink, std::string_view what, const std::string& path, bool directory);

}  // namespace dorv_core::config
