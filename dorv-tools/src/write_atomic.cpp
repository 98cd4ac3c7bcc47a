#include "dorv-tools/src/write_atomic.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>

#include <fmt/format.h>

#include "platform/os/beneath.hpp"
#include "platform/os/open_cloexec.hpp"
#include "platform/os/path_components.hpp"
#include "platform/os/write_all.hpp"

namespace dorv_tools {
namespace {

// Opens the temporary file for writing: created if missing, emptied if present, never through a
// symbolic link (ELOOP) and never anything but a regular file.
// `shown` is the path named in refusals.
Result<os::UniqueFd> open_temporary(int dir, std::string_view tmp, std::string_view shown) {
  auto fd = os::open_beneath(dir, tmp, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (!fd) return fail_os(fd.error());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return fail_os(errno);
  if (!S_ISREG(st.st_mode)) return fail(fmt::format("refusing to write '{}': not a regular file", shown));
  // A planted hard link would let the write reach a file elsewhere.
  if (st.st_nlink > 1) return fail(fmt::format("refusing to write '{}': the file has other links", shown));
  if (::ftruncate(fd->get(), 0) != 0) return fail_os(errno);
  return std::move(*fd);
}

// Makes every directory of the relative `dir` exist beneath the root, one component at a time,
// and returns the last one opened; a component is opened beneath the directory before it. A
// directory is made only in an opened one that check_not_guarded passes (a name on the way
// swapped for a link to a guarded folder meanwhile makes nothing there); the refusal names
// `relative_path`.
Result<os::UniqueFd> open_directories(int root, std::string_view dir, std::string_view relative_path,
                                      GuardReach reach) {
  auto cur = os::dup_cloexec(root);
  if (!cur) return fail_os(cur.error());
  for (const auto& part : os::path_components(dir)) {
    if (part.kind == os::PathComponent::Kind::CurDir) continue;
    if (part.kind != os::PathComponent::Kind::Normal) return fail_os(EXDEV);
    auto next = os::open_beneath(cur->get(), part.name, O_RDONLY | O_DIRECTORY);
    if (!next && next.error() == ENOENT) {
      if (auto ok = check_not_guarded(root, cur->get(), relative_path, reach); !ok) return std::unexpected(ok.error());
      const std::string name(part.name);
      if (::mkdirat(cur->get(), name.c_str(), 0755) != 0 && errno != EEXIST) return fail_os(errno);
      next = os::open_beneath(cur->get(), part.name, O_RDONLY | O_DIRECTORY);
    }
    if (!next) return fail_os(next.error());
    *cur = std::move(*next);
  }
  return std::move(*cur);
}

// The temporary file's name for a final name.
std::string temporary_name(std::string_view name) { return std::string(name) + ".dorv-tmp"; }

}  // namespace

std::string temporary_path(std::string_view relative_path) {
  auto name = os::final_name(relative_path);
  std::string file = temporary_name(name ? *name : "dorv");
  auto dir = os::directory_part(relative_path);
  if (!dir || dir->empty()) return file;
  return *dir + "/" + file;
}

Result<void> write_atomic(const std::string& root, std::string_view relative_path, std::string_view contents,
                          GuardReach reach) {
  // A path the kernel would refuse is refused before any directory is made for it.
  if (temporary_path(relative_path).size() >= PATH_MAX) return fail_os(ENAMETOOLONG);
  for (const auto& part : os::path_components(relative_path))
    if (part.name.size() > NAME_MAX) return fail_os(ENAMETOOLONG);
  const auto name = os::final_name(relative_path);
  const std::string tmp = temporary_name(name ? *name : "dorv");
  if (tmp.size() > NAME_MAX) return fail_os(ENAMETOOLONG);
  auto root_fd = os::open_root(root);
  if (!root_fd) return fail_os(root_fd.error());
  // Nothing is created inside a guarded folder reached through the directories that exist.
  if (auto ok = check_outside_guarded_dirs(root_fd->get(), relative_path, reach); !ok) return ok;
  // From here on the directory is used through its descriptor only: the decision is about the
  // directory written into, and a name swapped for a link meanwhile changes nothing.
  auto dir = open_directories(root_fd->get(), os::directory_part(relative_path).value_or(std::string()), relative_path,
                              reach);
  if (!dir) return std::unexpected(dir.error());
  if (auto ok = check_not_guarded(root_fd->get(), dir->get(), relative_path, reach); !ok) return ok;
  {
    auto fd = open_temporary(dir->get(), tmp, temporary_path(relative_path));
    if (!fd) return std::unexpected(fd.error());
    if (auto w = os::write_all(fd->get(), contents); !w)
      return w.error().code != 0 ? fail_os(w.error().code) : fail(w.error().message);
  }  // closed here; the result of close is not looked at
  if (!name) return fail_os(EINVAL);  // a path without a final name has nothing to rename to
  const std::string target(*name);
  if (::renameat(dir->get(), tmp.c_str(), dir->get(), target.c_str()) != 0) return fail_os(errno);
  return {};
}

}  // namespace dorv_tools
