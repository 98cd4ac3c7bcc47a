/*
 * Implements the `FileSystem` seam directly on the operating system: methods taking a path or name
 * reject one holding a NUL byte with EINVAL, make the system call, repeat it on EINTR, and turn
 * any other failure into an `IoError` holding errno. `RealFileSystem` has no fields, so one static
 * object serves the process through `real_file_system()`. The listings by path and by directory
 * both open a fresh descriptor and hand it to `list_fd`, which turns it into a `DIR` stream.
 * `call_name` gives lower-case names of the call kinds for test output.
 */
#include "platform/os/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/os/open_cloexec.hpp"
#include "platform/os/write_all.hpp"

namespace os {

namespace {

// Reads errno at once, so it must be called before anything else can change errno.
IoError last_error() { return IoError::from_errno(errno); }

// Repeats `f` while it fails with EINTR; its result is 0 on success.
template <class F>
IoResult<void> retry(F f) {
  // `f` must return 0 on success and set errno on failure; only EINTR repeats the call, and every
  // other errno ends the loop.
  while (f() != 0)
    if (errno != EINTR) return std::unexpected(last_error());
  return {};
}

// c_str() would cut such a path at the NUL and silently name only the part before it, so such
// paths are rejected as EINVAL instead.
bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

class RealFileSystem final : public FileSystem {
 public:
  IoResult<UniqueFd> open(const std::string& path, int flags, mode_t mode) override {
    // open_cloexec already rejects NUL bytes and repeats EINTR; only its bare error number needs
    // wrapping.
    auto fd = open_cloexec(path, flags, mode);
    if (!fd) return std::unexpected(IoError::from_errno(fd.error()));
    return std::move(*fd);
  }
  IoResult<std::size_t> read(int fd, char* buf, std::size_t size) override {
    while (true) {
      // A short count is returned as it is, and only EINTR loops; callers that need more bytes
      // must call again.
      ssize_t n = ::read(fd, buf, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return std::unexpected(last_error());
    }
  }
  IoResult<std::size_t> read_at(int fd, char* buf, std::size_t size, off_t offset) override {
    while (true) {
      // pread leaves the descriptor's own offset untouched, so these reads do not disturb plain
      // `read` calls on the same descriptor.
      ssize_t n = ::pread(fd, buf, size, offset);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return std::unexpected(last_error());
    }
  }
  IoResult<void> write_all(int fd, std::string_view bytes) override { return os::write_all(fd, bytes); }
  IoResult<void> sync(int fd) override {
    // The same fsync serves files and directory descriptors; on a directory it flushes its
    // entries.
    return retry([&] { return ::fsync(fd); });
  }
  IoResult<struct stat> stat(const std::string& path) override {
    if (has_nul(path)) return std::unexpected(IoError::from_errno(EINVAL));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_error());
    return st;
  }
  IoResult<struct stat> fstat(int fd) override {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
    return st;
  }
  IoResult<std::vector<std::string>> list(const std::string& dir, std::string_view prefix = {}) override {
    // Opened close-on-exec and handed to list_fd, which closes it when the listing ends.
    auto fd = open_cloexec(dir, O_RDONLY | O_DIRECTORY);
    if (!fd) return std::unexpected(IoError::from_errno(fd.error()));
    return list_fd(std::move(*fd), prefix);
  }
  IoResult<void> mkdir(const std::string& path, mode_t mode) override {
    if (has_nul(path)) return std::unexpected(IoError::from_errno(EINVAL));
    return retry([&] { return ::mkdir(path.c_str(), mode); });
  }
  IoResult<void> rename(const std::string& from, const std::string& to) override {
    if (has_nul(from) || has_nul(to)) return std::unexpected(IoError::from_errno(EINVAL));
    return retry([&] { return ::rename(from.c_str(), to.c_str()); });
  }
  IoResult<void> rename_noreplace(const std::string& from, const std::string& to) override {
    if (has_nul(from) || has_nul(to)) return std::unexpected(IoError::from_errno(EINVAL));
    return retry([&] {
      // renameat2 is reached through syscall with AT_FDCWD, so relative paths resolve against the
      // working directory; the long result (-1 with errno on failure) is narrowed to int for
      // retry.
      return static_cast<int>(
          ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
    });
  }
  IoResult<void> link(const std::string& from, const std::string& to) override {
    if (has_nul(from) || has_nul(to)) return std::unexpected(IoError::from_errno(EINVAL));
    return retry([&] { return ::link(from.c_str(), to.c_str()); });
  }
  IoResult<void> unlink(const std::string& path) override {
    if (has_nul(path)) return std::unexpected(IoError::from_errno(EINVAL));
    return retry([&] { return ::unlink(path.c_str()); });
  }
  IoResult<void> lock(int fd) override {
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting; only EINTR is
    // retried.
    return retry([&] { return ::flock(fd, LOCK_EX | LOCK_NB); });
  }
  IoResult<std::string> canonical(const std::string& path) override {
    if (has_nul(path)) return std::unexpected(IoError::from_errno(EINVAL));
    // realpath given nullptr allocates the result with malloc, so it is released with free.
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), &::free);
    if (!resolved) return std::unexpected(last_error());
    return std::string(resolved.get());
  }
  IoResult<void> chmod(int fd, mode_t mode) override {
    return retry([&] { return ::fchmod(fd, mode); });
  }

  IoResult<UniqueFd> open_at(int dir, const std::string& name, int flags, mode_t mode) override {
    if (has_nul(name)) return std::unexpected(IoError::from_errno(EINVAL));
    while (true) {
      // O_CLOEXEC is added here because openat does not go through open_cloexec; on failure errno
      // decides between trying again and reporting the error.
      UniqueFd fd(::openat(dir, name.c_str(), flags | O_CLOEXEC, mode));
      if (fd) return fd;
      if (errno != EINTR) return std::unexpected(last_error());
    }
  }
  IoResult<struct stat> stat_at(int dir, const std::string& name, int flags) override {
    if (has_nul(name)) return std::unexpected(IoError::from_errno(EINVAL));
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, flags) != 0) return std::unexpected(last_error());
    return st;
  }
  IoResult<std::vector<std::string>> list_at(int dir, std::string_view prefix = {}) override {
    // Opening "." relative to `dir` gives a separate descriptor, so list_fd can take it over and
    // close it while the caller's `dir` stays open.
    auto fd = open_at(dir, ".", O_RDONLY | O_DIRECTORY, 0);
    if (!fd) return std::unexpected(fd.error());
    return list_fd(std::move(*fd), prefix);
  }
  IoResult<void> rename_at(int dir, const std::string& from, const std::string& to) override {
    if (has_nul(from) || has_nul(to)) return std::unexpected(IoError::from_errno(EINVAL));
    return retry([&] { return ::renameat(dir, from.c_str(), dir, to.c_str()); });
  }
  IoResult<void> rename_noreplace_at(int dir, const std::string& from, const std::string& to) override {
    if (has_nul(from) || has_nul(to)) return std::unexpected(IoError::from_errno(EINVAL));
    return retry([&] {
      return static_cast<int>(::syscall(SYS_renameat2, dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE));
    });
  }
  IoResult<void> exchange_at(int dir, const std::string& a, const std::string& b) override {
    if (has_nul(a) || has_nul(b)) return std::unexpected(IoError::from_errno(EINVAL));
    return retry([&] { return static_cast<int>(::syscall(SYS_renameat2, dir, a.c_str(), dir, b.c_str(), RENAME_EXCHANGE)); });
  }
  IoResult<void> link_at(int dir, const std::string& from, const std::string& to) override {
    if (has_nul(from) || has_nul(to)) return std::unexpected(IoError::from_errno(EINVAL));
    // Flags 0 means that when `from` is a symbolic link, the link itself gets the second name, not
    // its target.
    return retry([&] { return ::linkat(dir, from.c_str(), dir, to.c_str(), 0); });
  }
  IoResult<void> unlink_at(int dir, const std::string& name) override {
    if (has_nul(name)) return std::unexpected(IoError::from_errno(EINVAL));
    return retry([&] { return ::unlinkat(dir, name.c_str(), 0); });
  }

 private:
  // The names of the directory open at `fd` that begin with `prefix` ("." and ".." left out).
  static IoResult<std::vector<std::string>> list_fd(UniqueFd fd, std::string_view prefix) {
    // On failure fdopendir leaves the descriptor with `fd`, which closes it on return.
    std::unique_ptr<DIR, int (*)(DIR*)> d(::fdopendir(fd.get()), &::closedir);
    if (!d) return std::unexpected(last_error());
    // From here closedir closes the descriptor; released so it is not closed twice.
    fd.release();  // now owned by `d`
    std::vector<std::string> names;
    while (true) {
      // readdir returns null both at the end and on error; resetting errno first is how the two
      // are told apart.
      errno = 0;
      const dirent* e = ::readdir(d.get());
      if (e == nullptr) {
        if (errno != 0) return std::unexpected(last_error());
        return names;
      }
      std::string_view name = e->d_name;
      // An empty prefix matches every name.
      if (name.starts_with(prefix) && name != "." && name != "..") names.emplace_back(name);
    }
  }
};

}  // namespace

FileSystem& real_file_system() {
  // A function-local static, built on the first call.
  static RealFileSystem fs;
  return fs;
}

std::string_view call_name(FileSystem::Call call) {
  using C = FileSystem::Call;
  switch (call) {
    case C::Open: return "open";
    case C::Read: return "read";
    case C::Write: return "write";
    case C::Sync: return "fsync";
    case C::Stat: return "stat";
    case C::List: return "list";
    case C::Mkdir: return "mkdir";
    case C::Rename: return "rename";
    case C::Link: return "link";
    case C::Unlink: return "unlink";
    case C::Lock: return "lock";
    case C::Canonical: return "canonical";
    case C::Chmod: return "chmod";
  }
  // Reached only for a value outside the enumerators, such as an integer cast to `Call`.
  return "?";
}

}  // namespace os
