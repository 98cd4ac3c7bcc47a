// A file system for tests that fails chosen calls and loses power.
//
// Every call goes to a base file system (the real one by default) and is counted, overall and by
// kind. A call chosen by its kind and position fails with a chosen error number and has no
// effect. Beneath a root directory the double also tracks what a power loss would keep: the data
// of a file as of its last fsync, and the entries of a directory as of its last fsync (what was
// there when the double first saw a directory counts as durable, as does everything the double
// never saw change). `power_loss()` puts every file and entry beneath the root back to that state:
// names created, renamed or removed since their directory's last flush come back or go away,
// files lose the data written since their last flush, directories made since their parent's last
// flush vanish with their contents.
//
// fsync itself is recorded, not performed: the real disk's durability plays no part, which keeps
// tests fast. The model covers regular files and directories (no symbolic links, no renamed
// directories), which is what durable stores use.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/file_system.hpp"

namespace os {

class FaultFileSystem final : public FileSystem {
 public:
  explicit FaultFileSystem(std::string root, FileSystem& base = real_file_system());

  // Calls made so far (each counted whether it succeeded or not).
  std::uint64_t calls() const { return total_; }
  std::uint64_t calls(Call kind) const { return counts_[static_cast<std::size_t>(kind)]; }
  // Every call so far: its kind and the path it concerned (for a descriptor, the path it was
  // opened under).
  const std::vector<std::pair<Call, std::string>>& log() const { return log_; }

  // The call of `kind` whose number among the calls of that kind is `position` (from 1) fails
  // with `error` and has no effect.
  void fail(Call kind, std::uint64_t position, int error);
  // The power goes off just before the call numbered `position` among all calls (from 1): from
  // that call on, every call fails with EIO and has no effect, until power_loss().
  void cut_power_at(std::uint64_t position) { power_cut_at_ = position; }
  bool power_is_off() const { return power_off_; }
  // Reverts everything beneath the root to its durable state (above) and turns the power on; the
  // state reached is the new durable state. Fails with the base file system's error.
  IoResult<void> power_loss();

  IoResult<UniqueFd> open(const std::string& path, int flags, mode_t mode) override;
  IoResult<std::size_t> read(int fd, char* buf, std::size_t size) override;
  IoResult<void> write_all(int fd, std::string_view bytes) override;
  IoResult<void> sync(int fd) override;
  IoResult<struct stat> stat(const std::string& path) override;
  IoResult<struct stat> fstat(int fd) override;
  IoResult<std::vector<std::string>> list(const std::string& dir) override;
  IoResult<void> mkdir(const std::string& path, mode_t mode) override;
  IoResult<void> rename(const std::string& from, const std::string& to) override;
  IoResult<void> rename_noreplace(const std::string& from, const std::string& to) override;
  IoResult<void> link(const std::string& from, const std::string& to) override;
  IoResult<void> unlink(const std::string& path) override;
  IoResult<void> lock(int fd) override;
  IoResult<std::string> canonical(const std::string& path) override;
  IoResult<void> chmod(int fd, mode_t mode) override;

 private:
  static constexpr std::size_t kKinds = static_cast<std::size_t>(Call::Chmod) + 1;
  using FileId = std::uint64_t;
  struct Entry {
    bool dir = false;
    FileId file = 0;  // regular files
    mode_t mode = 0;
  };
  using Listing = std::map<std::string, Entry>;
  struct Inode {
    dev_t dev;
    ino_t ino;
    auto operator<=>(const Inode&) const = default;
  };

  // Counts the call and decides whether it fails: the injected error, or EIO with the power off.
  std::optional<IoError> enter(Call kind, const std::string& path);
  std::string absolute(const std::string& path) const;
  std::string fd_path(int fd) const;
  bool beneath_root(const std::string& abs) const;
  // Records the durable state of the directory holding `abs`, unless it was recorded before.
  IoResult<void> observe_parent(const std::string& abs);
  IoResult<void> observe(const std::string& dir);
  IoResult<Listing> current_listing(const std::string& dir);
  IoResult<FileId> file_id(const std::string& path, const struct stat& st, bool fresh);
  IoResult<void> revert(const std::string& dir);

  std::string root_;
  FileSystem& base_;
  std::uint64_t total_ = 0;
  std::array<std::uint64_t, kKinds> counts_{};
  std::vector<std::pair<Call, std::string>> log_;
  std::map<std::pair<Call, std::uint64_t>, int> faults_;
  std::optional<std::uint64_t> power_cut_at_;
  bool power_off_ = false;

  std::map<int, std::string> fd_paths_;
  std::map<Inode, FileId> ids_;
  std::map<FileId, std::string> durable_data_;
  std::map<std::string, Listing> durable_dirs_;
  FileId next_id_ = 1;
};

}  // namespace os
