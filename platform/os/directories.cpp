#include "platform/os/directories.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <filesystem>

namespace os {

namespace {

// `path` without trailing separators and trailing "." components ("a/b/." and "a/b/" are "a/b").
std::string trimmed(std::string path) {
  while (path.size() > 1) {
    if (path.back() == '/') {
      path.pop_back();
    } else if (path.ends_with("/.")) {
      path.resize(path.size() - 2);
    } else {
      break;
    }
  }
  return path;
}

IoResult<void> create(FileSystem& fs, const std::string& path, mode_t mode, bool durable, int depth) {
  if (auto st = fs.stat(path)) {
    if (S_ISDIR(st->st_mode)) return {};
    return std::unexpected(IoError::from_errno(ENOTDIR));
  }
  // Far more levels than any path can hold: a guard against runaway recursion only.
  if (depth > 4096) return std::unexpected(IoError::from_errno(ENAMETOOLONG));
  const std::string parent = std::filesystem::path(path).parent_path().string();
  if (!parent.empty() && parent != path) {
    if (auto r = create(fs, trimmed(parent), mode, durable, depth + 1); !r) return r;
  }
  if (auto made = fs.mkdir(path, mode); !made) {
    if (made.error().code != EEXIST) return made;
    auto st = fs.stat(path);  // made by someone else meanwhile
    if (!st) return std::unexpected(st.error());
    if (!S_ISDIR(st->st_mode)) return std::unexpected(IoError::from_errno(ENOTDIR));
    return {};
  }
  if (durable) return sync_dir(fs, parent.empty() ? "." : parent);
  return {};
}

}  // namespace

IoResult<void> sync_dir(FileSystem& fs, const std::string& dir) {
  auto fd = fs.open(dir, O_RDONLY | O_DIRECTORY);
  if (!fd) return std::unexpected(fd.error());
  return fs.sync(fd->get());
}

IoResult<void> create_dirs(FileSystem& fs, const std::string& path, mode_t mode, bool durable) {
  if (path.empty()) return std::unexpected(IoError::from_errno(EINVAL));
  // A path the kernel would refuse whole is refused before any of its directories is made.
  if (path.size() >= PATH_MAX) return std::unexpected(IoError::from_errno(ENAMETOOLONG));
  for (std::size_t at = 0; at < path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end - at > NAME_MAX) return std::unexpected(IoError::from_errno(ENAMETOOLONG));
    at = end + 1;
  }
  return create(fs, trimmed(path), mode, durable, 0);
}

}  // namespace os
