// The file-system seam: every file operation of a durable store goes through one `FileSystem`,
// so that tests can put a double in its place that fails any single call or loses power
// (see fault_file_system.hpp). `real_file_system()` is the operating system itself.
//
// Paths are passed as given (absolute or relative to the working directory). The `_at` forms take
// a name relative to a directory descriptor the caller holds (openat(2) and its kin), so a
// writer can keep to one directory whatever its path names meanwhile, with no /proc. Every descriptor
// that `open` returns is close-on-exec. Interrupted calls are repeated; every other failure is
// the error number (or, for `write_all`, the write that stored nothing).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/io_error.hpp"
#include "platform/os/unique_fd.hpp"

namespace os {

class FileSystem {
 public:
  // The kinds of calls, for counting and for failing them (`read` covers `read_at`, `stat`
  // covers `fstat`, `rename` covers `rename_noreplace` and `exchange_at`).
  enum class Call : std::uint8_t { Open, Read, Write, Sync, Stat, List, Mkdir, Rename, Link, Unlink, Lock, Canonical, Chmod };

  virtual ~FileSystem() = default;

  // open(2) with O_CLOEXEC added.
  virtual IoResult<UniqueFd> open(const std::string& path, int flags, mode_t mode = 0) = 0;
  // One read(2) of at most `size` bytes; 0 at the end of the file.
  virtual IoResult<std::size_t> read(int fd, char* buf, std::size_t size) = 0;
  // One pread(2) of at most `size` bytes from `offset`, the descriptor's own offset left as it
  // is; 0 at the end of the file.
  virtual IoResult<std::size_t> read_at(int fd, char* buf, std::size_t size, off_t offset) = 0;
  // Every byte of `bytes`, as os::write_all.
  virtual IoResult<void> write_all(int fd, std::string_view bytes) = 0;
  // fsync(2) of a file or a directory.
  virtual IoResult<void> sync(int fd) = 0;
  // stat(2) (symbolic links followed) and fstat(2).
  virtual IoResult<struct stat> stat(const std::string& path) = 0;
  virtual IoResult<struct stat> fstat(int fd) = 0;
  // The entry names of a directory that begin with `prefix`, "." and ".." left out, in no
  // particular order. Every entry is read, but only the matching names are kept.
  virtual IoResult<std::vector<std::string>> list(const std::string& dir, std::string_view prefix = {}) = 0;
  virtual IoResult<void> mkdir(const std::string& path, mode_t mode) = 0;
  // rename(2): an existing target is replaced in one step.
  virtual IoResult<void> rename(const std::string& from, const std::string& to) = 0;
  // renameat2(2) with RENAME_NOREPLACE: EEXIST when the target exists; ENOSYS or EINVAL when
  // the kernel or the file system does not offer it.
  virtual IoResult<void> rename_noreplace(const std::string& from, const std::string& to) = 0;
  // link(2): a second name for the file; EEXIST when the target exists.
  virtual IoResult<void> link(const std::string& from, const std::string& to) = 0;
  virtual IoResult<void> unlink(const std::string& path) = 0;
  // flock(2) with LOCK_EX | LOCK_NB: EWOULDBLOCK when another open file holds the lock.
  virtual IoResult<void> lock(int fd) = 0;
  // realpath(3): absolute, every symbolic link resolved.
  virtual IoResult<std::string> canonical(const std::string& path) = 0;
  // fchmod(2).
  virtual IoResult<void> chmod(int fd, mode_t mode) = 0;

  // The same calls relative to the directory `dir` (counted as their path forms): openat(2)
  // with O_CLOEXEC added; fstatat(2) with `flags` (AT_SYMLINK_NOFOLLOW); the listing of the
  // directory itself; renameat(2), renameat2(2) with RENAME_NOREPLACE, renameat2(2) with
  // RENAME_EXCHANGE (both names must exist, and each then names what the other named, in one
  // step; EINVAL or ENOSYS when the kernel or the file system does not offer it), linkat(2) (a
  // final link not followed) and unlinkat(2), each between two names of `dir`.
  virtual IoResult<UniqueFd> open_at(int dir, const std::string& name, int flags, mode_t mode = 0) = 0;
  virtual IoResult<struct stat> stat_at(int dir, const std::string& name, int flags) = 0;
  virtual IoResult<std::vector<std::string>> list_at(int dir, std::string_view prefix = {}) = 0;
  virtual IoResult<void> rename_at(int dir, const std::string& from, const std::string& to) = 0;
  virtual IoResult<void> rename_noreplace_at(int dir, const std::string& from, const std::string& to) = 0;
  virtual IoResult<void> exchange_at(int dir, const std::string& a, const std::string& b) = 0;
  virtual IoResult<void> link_at(int dir, const std::string& from, const std::string& to) = 0;
  virtual IoResult<void> unlink_at(int dir, const std::string& name) = 0;
};

// The operating system's file system (one object for the process; it holds no state).
FileSystem& real_file_system();

// "open", "read", ... (lower case), for test output.
std::string_view call_name(FileSystem::Call call);

}  // namespace os
