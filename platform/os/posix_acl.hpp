// The access ACL of an opened file: whether a POSIX ACL names users or groups beyond the owner,
// the owning group and others. Read from the descriptor's `system.posix_acl_access` extended
// attribute and decoded from the kernel's binary form, without libacl: a 4-byte little-endian
// version (2), then 8-byte little-endian entries {u16 tag, u16 permissions, u32 id} with the tags
// USER_OBJ 0x01, USER 0x02, GROUP_OBJ 0x04, GROUP 0x08, MASK 0x10 and OTHER 0x20.
//
// Where an ACL has named entries, the group permission bits of the file's mode are the ACL's mask:
// group write may then be the right of another user or group. Without named entries the mode
// tells the whole story.
#pragma once

#include <expected>
#include <string_view>

namespace os {

enum class AccessAcl {
  ModeOnly,    // no ACL (or ACLs not supported), or one of only the owner, owning-group, mask and other entries
  Extended,    // entries for named users or named groups
  Unreadable,  // the attribute could not be read, or is not an ACL of the kernel's form
};

// Judges the attribute's value, or the error number of reading it: ENODATA (no such attribute)
// and ENOTSUP/EOPNOTSUPP (the file system has no ACLs) are ModeOnly, any other error Unreadable.
// A value with another version, a length that is not the header plus whole entries, an unknown
// tag, or not exactly one owner, owning-group and other entry with at most one mask is Unreadable.
AccessAcl judge_access_acl(std::expected<std::string_view, int> attribute);

// The access ACL of the file the descriptor `fd` holds.
AccessAcl access_acl(int fd);

}  // namespace os
