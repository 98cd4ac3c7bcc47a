// The cross-process lock on one configuration file: a lock file "{file}.lock" beside it that
// holds "{pid}:{token}\n" and comes into existence with that whole content at once (a complete
// temporary is published under the lock name by a hard link, or by a no-replace rename where
// links are refused; only where both are refused is the lock file created and then written).
// Contenders that find it taken judge its holder under the advisory lock of "{file}.lock.reclaim"
// and remove it when the holder is dead (a process id that no longer exists), or when it cannot
// be parsed and is old (empty: more than 200 ms; otherwise more than 30 s). After 100 attempts,
// 20 ms apart, a contender gives up.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "dorv-core/src/config/config_file_error.hpp"
#include "platform/os/file_system.hpp"
#include "platform/os/unique_fd.hpp"

namespace dorv_core::config {

// A held lock; dropping it releases it.
class ConfigLock {
 public:
  // `dir` holds the lock file `name`; `path` is its path, for the messages.
  ConfigLock(os::FileSystem& fs, os::UniqueFd dir, std::string name, std::string path, std::string token, std::uint32_t pid)
      : fs_(&fs), dir_(std::move(dir)), name_(std::move(name)), path_(std::move(path)), token_(std::move(token)), pid_(pid) {}
  ConfigLock(ConfigLock&& o) noexcept;
  ConfigLock& operator=(ConfigLock&& o) noexcept;
  ConfigLock(const ConfigLock&) = delete;
  ConfigLock& operator=(const ConfigLock&) = delete;
  ~ConfigLock() { release(); }

  const std::string& path() const { return path_; }
  const std::string& token() const { return token_; }
  std::uint32_t pid() const { return pid_; }
  // Removes the lock file when it still names this holder (pid and token), then flushes its
  // directory; every failure is ignored. A second release does nothing.
  void release();

 private:
  os::FileSystem* fs_;
  os::UniqueFd dir_;
  std::string name_;
  std::string path_;
  std::string token_;
  std::uint32_t pid_;
  bool released_ = false;
};

struct LockOwner {
  std::int64_t pid = 0;
  std::string token;
  bool operator==(const LockOwner&) const = default;
};

// "{pid}:{token}" trimmed of white space: a decimal pid above 0 (a sign accepted) and a
// non-empty token (which may hold ':').
std::optional<LockOwner> parse_lock_owner(std::string_view text);

// The absolute, link-free path of a configuration file. For a missing file its parent
// directories are created (0o777 before the umask) and the parent is made canonical.
std::expected<std::string, ConfigFileError> canonical_config_path(os::FileSystem& fs, const std::string& path);

// "{path}.lock" (the file name taken as UTF-8, invalid bytes replaced).
std::string config_lock_path(const std::string& canonical_path);

// Creates the lock's directory when missing, opens it and takes the lock in it (below).
std::expected<ConfigLock, ConfigFileError> acquire_config_lock(os::FileSystem& fs, const std::string& lock_path);
// The lock taken in the directory open at `dir`: the lock file (named by the final name of
// `lock_path`), its temporaries and the reclaim file are reached only relative to `dir`, so
// nothing is made elsewhere whatever the directory's path names meanwhile; the messages name
// `lock_path`.
std::expected<ConfigLock, ConfigFileError> acquire_config_lock_at(os::FileSystem& fs, int dir, const std::string& lock_path);

// Whether the holder named by the lock file is gone: a process id above 2147483647 or one that
// does not exist (a process of another user is alive), or content that names no holder and is
// old (empty: more than 200 ms; otherwise more than 30 s). A lock file that cannot be read, or
// whose time lies in the future, is not stale. Called under the reclaim lock.
bool lock_holder_is_stale(os::FileSystem& fs, const std::string& lock_path);

// Whether the process a lock or a temporary names is gone: an id above 2147483647, or one that
// signal 0 cannot reach for a reason other than permission (a process of another user is alive).
bool process_is_gone(std::int64_t pid);

// Reads a regular file through the file-system seam, opened without blocking, up to 64 KiB: a
// FIFO or a device in its place is refused at once.
os::IoResult<std::string> read_whole(os::FileSystem& fs, const std::string& path);

}  // namespace dorv_core::config
