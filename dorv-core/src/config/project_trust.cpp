/*
 * Decides whether a project file or directory may be trusted, from its stat data and its ACL. The
 * owner must be the effective user or root, and others must not be able to write. Group write is
 * allowed only when the file has no extended ACL and its group is the owner's private group. A
 * private group is checked through the account and group databases with growing buffers, and by
 * scanning every account to be sure no other user has it as primary group.
 */
#include "dorv-core/src/config/project_trust.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "platform/os/posix_acl.hpp"

namespace dorv_core::config {
namespace {

// Runs `lookup(buffer)` with a growing buffer while it reports ERANGE; its result otherwise.
template <class F>
int with_buffer(std::vector<char>& buf, F lookup) {
  buf.resize(4096);
  while (true) {
    const int e = lookup(buf);
    // The buffer doubles from 4096 bytes up to 16 MiB (1 << 24); past that, ERANGE is returned as
    // the failure.
    if (e != ERANGE || buf.size() >= (std::size_t(1) << 24)) return e;
    buf.resize(buf.size() * 2);
  }
}

// The account database's next entry (enumerated with getpwent_r; the loader runs on one thread).
std::expected<std::optional<Account>, int> next_account(std::vector<char>& buf) {
  while (true) {
    passwd entry{};
    passwd* got = nullptr;
    const int e = ::getpwent_r(&entry, buf.data(), buf.size(), &got);
    if (e == ERANGE && buf.size() < (std::size_t(1) << 24)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    // The end of the enumeration is reported either as ENOENT or as success with no entry, and
    // both become an empty result.
    if (e == ENOENT || (e == 0 && got == nullptr)) return std::nullopt;
    if (e != 0) return std::unexpected(e);
    return Account{got->pw_uid, got->pw_gid};
  }
}

}  // namespace

bool primary_group_of_another(uid_t owner, gid_t group, const NextAccount& next) {
  while (true) {
    auto account = next();
    // An enumeration error counts as shared, so a failed lookup makes the group not private.
    if (!account) return true;  // the accounts not listed may hold it
    if (!*account) return false;
    // The owner's own account is skipped. Only another user with this primary group makes the
    // group shared.
    if (account->value().group == group && account->value().uid != owner) return true;
  }
}

bool private_group_of(uid_t owner, gid_t group) {
  std::vector<char> pbuf;
  passwd pw{};
  passwd* user = nullptr;
  if (with_buffer(pbuf, [&](std::vector<char>& b) { return ::getpwuid_r(owner, &pw, b.data(), b.size(), &user); }) != 0 ||
      user == nullptr || user->pw_gid != group)
    return false;
  std::vector<char> gbuf;
  struct group gr {};
  struct group* found = nullptr;
  if (with_buffer(gbuf, [&](std::vector<char>& b) { return ::getgrgid_r(group, &gr, b.data(), b.size(), &found); }) != 0 ||
      found == nullptr)
    return false;
  // Every listed member must be the owner. A group with no listed members passes.
  for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member)
    if (std::strcmp(*member, user->pw_name) != 0) return false;
  std::vector<char> buf(4096);
  ::setpwent();
  const bool shared = primary_group_of_another(owner, group, [&] { return next_account(buf); });
  ::endpwent();
  return !shared;
}

bool trusted_project_entry(int fd, const struct stat& st) {
  // Root's ownership is accepted alongside the effective user's.
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return false;
  if ((st.st_mode & S_IWOTH) != 0) return false;
  // With an ACL the group bits are its mask: without group write, no named entry may write either.
  if ((st.st_mode & S_IWGRP) == 0) return true;
  // For example, a group-writable file of the user, whose group lists only that user and is no one
  // else's primary group, and which has no named ACL entries, is trusted.
  return os::access_acl(fd) == os::AccessAcl::ModeOnly && private_group_of(st.st_uid, st.st_gid);
}

void warn_untrusted(const WarningSink* sink, std::string_view what, const std::string& path, bool directory) {
  // Without a sink, or with an empty one, an untrusted entry is skipped silently.
  if (sink == nullptr || !*sink) return;
  (*sink)({fmt::format("dorv: warning: skipping {} {}: the {} is owned by another user or writable by group or others", what,
                       path, directory ? "directory" : "file"),
           2});
}

}  // namespace dorv_core::config
