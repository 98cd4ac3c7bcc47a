#include "dorv-tools/src/guarded_dirs.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <vector>

#include "dorv-tools/src/path_check.hpp"
#include "platform/os/beneath.hpp"
#include "platform/os/file_identity.hpp"
#include "platform/os/path_components.hpp"
#include "platform/os/read_bounded.hpp"

namespace dorv_tools {
namespace {

// The deepest directory named by `dir` that exists beneath the root; none when that is the root
// itself or when the path cannot be resolved (the write then reports why).
os::UniqueFd deepest_existing_dir(int root, std::string dir) {
  while (!dir.empty()) {
    auto fd = os::open_beneath(root, dir, O_PATH | O_DIRECTORY);
    if (fd) return std::move(*fd);
    if (fd.error() != ENOENT) break;
    dir = os::directory_part(dir).value_or(std::string());
  }
  return os::UniqueFd();
}

constexpr std::string_view kGitfilePrefix = "gitdir: ";

// The folder that the `.git` file held by `dir` names, as git reads the file: "gitdir: " and a
// path, line ends at its end removed, a relative path taken from `dir`. Nothing when `.git` (links
// followed) is no regular file, holds no such line, or names nothing that exists.
std::optional<struct stat> gitfile_folder(int dir) {
  struct stat st {};
  if (::fstatat(dir, ".git", &st, 0) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  os::UniqueFd fd(::openat(dir, ".git", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto text = os::read_bounded(fd.get(), kGitfilePrefix.size() + PATH_MAX);
  if (!text || !text->starts_with(kGitfilePrefix)) return std::nullopt;
  std::string path = text->substr(kGitfilePrefix.size());
  path.resize(std::min(path.size(), path.find('\0')));
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  if (path.empty() || ::fstatat(dir, path.c_str(), &st, 0) != 0) return std::nullopt;
  return st;
}

// A folder that a workspace guards beyond the names, with the refusal of its kind.
struct GuardedFolder {
  struct stat st;
  ToolsError (*refusal)(std::string_view path);
};

// What the workspace `dir`'s `.git` and `.dorv` resolve to, and the folder its `.git` file names.
std::vector<GuardedFolder> workspace_folders(int dir) {
  std::vector<GuardedFolder> folders;
  for (const GuardedName& guarded : kGuardedNames) {
    struct stat st {};
    if (::fstatat(dir, guarded.name, &st, 0) == 0) folders.push_back({st, guarded.refusal});
  }
  if (auto folder = gitfile_folder(dir)) folders.push_back({*folder, git_dir_error});
  return folders;
}

// Refuses when one of the directories `below` the workspace `dir` (the deepest first) is a folder
// that the workspace guards. Only a folder beneath the workspace can be one of them.
Result<void> check_workspace(int dir, const std::vector<struct stat>& below, std::string_view shown) {
  if (below.empty()) return {};
  const std::vector<GuardedFolder> folders = workspace_folders(dir);
  for (const struct stat& walked : below)
    for (const GuardedFolder& folder : folders)
      if (os::same_file(walked, folder.st)) return std::unexpected(folder.refusal(shown));
  return {};
}

}  // namespace

Result<void> check_not_guarded(int root, int dir, std::string_view shown, GuardReach reach) {
  struct stat top {};
  if (reach == GuardReach::Root && ::fstat(root, &top) != 0) return fail_os(errno);
  std::vector<struct stat> below;  // the directories walked through, the deepest first
  os::UniqueFd owned;
  int here_fd = dir;
  for (int depth = 0; depth < 4096; ++depth) {
    struct stat here {};
    if (::fstat(here_fd, &here) != 0) return fail_os(errno);
    const bool at_root = reach == GuardReach::Root && os::same_file(here, top);
    if (at_root || reach == GuardReach::Top)
      if (auto ok = check_workspace(here_fd, below, shown); !ok) return ok;
    if (at_root) return {};
    below.push_back(here);
    os::UniqueFd parent(::openat(here_fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent) return fail_os(errno);
    for (const GuardedName& guarded : kGuardedNames) {
      struct stat entry {};
      if (::fstatat(parent.get(), guarded.name, &entry, AT_SYMLINK_NOFOLLOW) == 0 && os::same_file(entry, here))
        return std::unexpected(guarded.refusal(shown));
    }
    struct stat above {};
    if (::fstat(parent.get(), &above) != 0) return fail_os(errno);
    if (os::same_file(above, here)) {  // the top of the file system
      if (reach == GuardReach::Top) return {};
      break;  // never below the root
    }
    owned = std::move(parent);
    here_fd = owned.get();
  }
  return fail_os(EXDEV);
}

Result<void> check_outside_guarded_dirs(int root, std::string_view relative_path, GuardReach reach) {
  os::UniqueFd fd = deepest_existing_dir(root, os::directory_part(relative_path).value_or(std::string()));
  return check_not_guarded(root, fd ? fd.get() : root, relative_path, reach);
}

Result<void> check_edit_path(std::string_view path, const std::string& root) {
  if (auto ok = check_guarded_names(path); !ok) return ok;
  auto fd = os::open_root(root);
  if (!fd) return {};
  return check_not_guarded(fd->get(), fd->get(), path, GuardReach::Top);
}

}  // namespace dorv_tools
