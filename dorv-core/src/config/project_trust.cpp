#include "dorv-core/src/config/project_trust.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace dorv_core::config {
namespace {

// Runs `lookup(buffer)` with a growing buffer while it reports ERANGE; its result otherwise.
template <class F>
int with_buffer(std::vector<char>& buf, F lookup) {
  buf.resize(4096);
  while (true) {
    const int e = lookup(buf);
    if (e != ERANGE || buf.size() >= (std::size_t(1) << 24)) return e;
    buf.resize(buf.size() * 2);
  }
}

// Whether an account other than `owner` has `group` as its primary group (enumerating the
// account database; the loader runs on one thread).
bool primary_of_another(uid_t owner, gid_t group) {
  std::vector<char> buf(4096);
  bool found = false;
  ::setpwent();
  while (!found) {
    passwd entry{};
    passwd* got = nullptr;
    const int e = ::getpwent_r(&entry, buf.data(), buf.size(), &got);
    if (e == ERANGE && buf.size() < (std::size_t(1) << 24)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (e != 0 || got == nullptr) break;
    found = got->pw_gid == group && got->pw_uid != owner;
  }
  ::endpwent();
  return found;
}

}  // namespace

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
  for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member)
    if (std::strcmp(*member, user->pw_name) != 0) return false;
  return !primary_of_another(owner, group);
}

bool trusted_project_entry(const struct stat& st) {
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return false;
  if ((st.st_mode & S_IWOTH) != 0) return false;
  return (st.st_mode & S_IWGRP) == 0 || private_group_of(st.st_uid, st.st_gid);
}

void warn_untrusted(const WarningSink* sink, std::string_view what, const std::string& path, bool directory) {
  if (sink == nullptr || !*sink) return;
  (*sink)({fmt::format("dorv: warning: skipping {} {}: the {} is owned by another user or writable by group or others", what,
                       path, directory ? "directory" : "file"),
           2});
}

}  // namespace dorv_core::config
