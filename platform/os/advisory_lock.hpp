// An exclusive advisory lock (flock) on a file, bound to the process that took it.
//
// Taking the lock never waits. The lock lives exactly as long as the process that took it holds
// it: a child made by fork() without exec does not keep it (its copy of the descriptor is closed
// at the fork), so a child that outlives its parent cannot keep the file locked, and a child never
// releases its parent's lock either. Every descriptor is close-on-exec.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>

#include "platform/os/file_system.hpp"

namespace os {

class FileLock {
 public:
  struct Failure {
    bool locking;  // false: the file could not be opened; true: the lock could not be taken
    IoError error;  // EWOULDBLOCK from locking: another open file holds the lock
  };

  // Opens `path` for reading and writing (created with `mode` when absent, never truncated) and
  // locks it exclusively.
  static std::expected<FileLock, Failure> acquire(FileSystem& fs, const std::string& path, mode_t mode);

  FileLock() = default;
  FileLock(FileLock&& o) noexcept;
  FileLock& operator=(FileLock&& o) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { release(); }

  bool held() const { return fd_ >= 0; }
  // In the process that took the lock: unlocks (a failure is ignored) and closes the file. In a
  // forked child: nothing (the child's descriptor was closed at the fork).
  void release();

 private:
  FileLock(int fd, pid_t pid) : fd_(fd), pid_(pid) {}
  int fd_ = -1;
  pid_t pid_ = 0;
};

}  // namespace os
