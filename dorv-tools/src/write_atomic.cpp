#include "dorv-tools/src/write_atomic.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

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
  if (::ftruncate(fd->get(), 0) != 0) return fail_os(errno);
  return std::move(*fd);
}

}  // namespace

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
