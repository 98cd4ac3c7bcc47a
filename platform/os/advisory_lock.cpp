#include "platform/os/advisory_lock.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace os {

namespace {

// The lock descriptors this process holds, with the process that took each. A forked child closes
// its copies of them at once, so that the locks stay bound to the processes that took them.
struct Held {
  int fd;
  pid_t pid;
};

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
std::vector<Held>& registry() {
  static auto* held = new std::vector<Held>();  // never destroyed: forks may happen at exit
  return *held;
}

void before_fork() { registry_mutex().lock(); }
void parent_after_fork() { registry_mutex().unlock(); }
void child_after_fork() {
  // Only close() here: the child of a threaded process may call async-signal-safe functions only.
  for (const Held& h : registry()) ::close(h.fd);
  registry().clear();  // keeps its storage: no allocation
  registry_mutex().unlock();
}

void register_lock(int fd, pid_t pid) {
  static std::once_flag handlers;
  std::call_once(handlers, [] { ::pthread_atfork(&before_fork, &parent_after_fork, &child_after_fork); });
  std::lock_guard g(registry_mutex());
  registry().push_back({fd, pid});
}

// True when (fd, pid) was registered; it is forgotten.
bool unregister_lock(int fd, pid_t pid) {
  std::lock_guard g(registry_mutex());
  auto& held = registry();
  auto it = std::find_if(held.begin(), held.end(), [&](const Held& h) { return h.fd == fd && h.pid == pid; });
  if (it == held.end()) return false;
  held.erase(it);
  return true;
}

}  // namespace

std::expected<FileLock, FileLock::Failure> FileLock::acquire(FileSystem& fs, const std::string& path, mode_t mode) {
  auto fd = fs.open(path, O_RDWR | O_CREAT, mode);
  if (!fd) return std::unexpected(Failure{false, fd.error()});
  // Registered before the lock is taken, so that a fork in between cannot keep it.
  FileLock lock(fd->release(), ::getpid());
  register_lock(lock.fd_, lock.pid_);
  if (auto locked = fs.lock(lock.fd_); !locked) return std::unexpected(Failure{true, locked.error()});
  return lock;
}

FileLock::FileLock(FileLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)), pid_(o.pid_) {}

FileLock& FileLock::operator=(FileLock&& o) noexcept {
  if (this != &o) {
    release();
    fd_ = std::exchange(o.fd_, -1);
    pid_ = o.pid_;
  }
  return *this;
}

void FileLock::release() {
  if (fd_ < 0) return;
  if (unregister_lock(fd_, pid_)) {
    // A process forked without the fork handlers (a raw clone) still has the descriptor: it
    // closes it but never unlocks its parent's lock.
    if (::getpid() == pid_) ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  fd_ = -1;
}

}  // namespace os
