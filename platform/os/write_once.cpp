/*
 * Publishes a file under a final name without ever replacing an existing one: a locked temporary
 * is written and flushed, then moved by an exclusive rename, or, where that is refused,
 * hard-linked at the target and unlinked, so an existing target still gives EEXIST.
 */
#include "platform/os/write_once.hpp"

#include <atomic>
#include <cerrno>

#include "platform/os/temp_file.hpp"

namespace os {

namespace {
std::atomic<bool> renameat2_unsupported{false};
}  // namespace

IoResult<void> move_noreplace(FileSystem& fs, const std::string& from, const std::string& to) {
  if (!renameat2_unsupported.load(std::memory_order_relaxed)) {
    auto moved = fs.rename_noreplace(from, to);
    if (moved) return {};
    const int e = moved.error().code;
    // ENOSYS means the kernel itself lacks the call, so every later call goes straight to link;
    // EINVAL may be just this file system refusing the flag, so later calls try the rename again.
    if (e == ENOSYS) renameat2_unsupported.store(true, std::memory_order_relaxed);
    if (e != ENOSYS && e != EINVAL) return moved;
  }
  if (auto linked = fs.link(from, to); !linked) return linked;
  (void)fs.unlink(from);
  return {};
}

IoResult<void> write_new_file(FileSystem& fs, const std::string& dir, const std::string& target,
                              std::string_view bytes, mode_t mode) {
  TempFile tmp(fs);
  if (auto r = tmp.create(dir, mode); !r) return r;
  if (auto r = tmp.write_and_sync(bytes); !r) return r;
  if (auto r = move_noreplace(fs, tmp.path(), target); !r) return r;
  tmp.keep();
  return {};
}

}  // namespace os
