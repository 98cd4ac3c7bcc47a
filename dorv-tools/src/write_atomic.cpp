#include "dorv-tools/src/write_atomic.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "dorv-tools/src/path_check.hpp"
#include "platform/os/beneath.hpp"
#include "platform/os/path_components.hpp"

namespace dorv_tools {
namespace {

Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_os(errno);
    }
    if (n == 0) return fail("failed to write whole buffer");
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Opens the temporary file for writing: created if missing, emptied if present, never through a
// symbolic link (ELOOP) and never anything but a regular file.
Result<os::UniqueFd> open_temporary(int root, std::string_view tmp) {
  auto fd = os::open_beneath(root, tmp, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (!fd) return fail_os(fd.error());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return fail_os(errno);
  if (!S_ISREG(st.st_mode)) return fail(fmt::format("refusing to write '{}': not a regular file", tmp));
  // A planted hard link would let the write reach a file elsewhere.
  if (st.st_nlink > 1) return fail(fmt::format("refusing to write '{}': the file has other links", tmp));
  if (::ftruncate(fd->get(), 0) != 0) return fail_os(errno);
  return std::move(*fd);
}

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

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

Result<void> check_outside_git_dir(int root, std::string_view relative_path) {
  auto dir = os::directory_part(relative_path);
  if (!dir) return {};
  os::UniqueFd fd = deepest_existing_dir(root, *dir);
  if (!fd) return {};
  struct stat top {};
  if (::fstat(root, &top) != 0) return fail_os(errno);
  // Walk up by "..": a directory is a `.git` directory when its parent's ".git" entry is it.
  for (int depth = 0; depth < 4096; ++depth) {
    struct stat here {}, entry {};
    if (::fstat(fd.get(), &here) != 0) return fail_os(errno);
    if (same_file(here, top)) return {};
    os::UniqueFd parent(::openat(fd.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent) return fail_os(errno);
    if (::fstatat(parent.get(), ".git", &entry, AT_SYMLINK_NOFOLLOW) == 0 && same_file(entry, here))
      return std::unexpected(git_dir_error(relative_path));
    fd = std::move(parent);
  }
  return {};
}

std::string temporary_path(std::string_view relative_path) {
  auto name = os::final_name(relative_path);
  std::string file = std::string(name ? *name : "dorv") + ".dorv-tmp";
  auto dir = os::directory_part(relative_path);
  if (!dir || dir->empty()) return file;
  return *dir + "/" + file;
}

Result<void> write_atomic(const std::string& root, std::string_view relative_path, std::string_view contents) {
  auto root_fd = os::open_root(root);
  if (!root_fd) return fail_os(root_fd.error());
  if (auto ok = check_outside_git_dir(root_fd->get(), relative_path); !ok) return ok;
  auto dir = os::directory_part(relative_path);
  if (dir && !dir->empty()) {
    if (auto made = os::create_dirs_beneath(root_fd->get(), *dir); !made) return fail_os(made.error());
  }
  std::string tmp = temporary_path(relative_path);
  {
    auto fd = open_temporary(root_fd->get(), tmp);
    if (!fd) return std::unexpected(fd.error());
    if (auto w = write_all(fd->get(), contents); !w) return w;
  }  // closed here; the result of close is not looked at
  if (auto r = os::rename_beneath(root_fd->get(), tmp, relative_path); !r) return fail_os(r.error());
  return {};
}

}  // namespace dorv_tools
