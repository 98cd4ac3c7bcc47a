// A file system for tests that fails chosen calls and loses power.
//
// Every call goes to a base file system (the real one by default) and is counted, overall and by
// kind. A call chosen by its kind and position fails with a chosen error number and has no
// effect. Beneath a root directory the double also keeps what a power loss would leave: a file's
// data as of its last fsync, and a directory's entries as of its last fsync (what the double found
// before a change counts as durable). `power_loss()` puts every file and entry beneath the root
// back to that state: names created, renamed or removed since their directory's last flush come
// back or go away, files lose the data written since their last flush, a directory made since its
// parent's last flush vanishes with its contents. `copy_durable_state` builds the same state
// elsewhere, leaving the live files alone.
//
// fsync itself is recorded, not performed: the real disk's durability plays no part, which keeps
// tests fast. The model covers regular files and directories created beneath the root (no
// symbolic links, no renamed or removed directories), which is what durable stores use.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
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
  // opened under, or the kernel's name for it once that path names another file).
  const std::vector<std::pair<Call, std::string>>& log() const { return log_; }

  // The call of `kind` whose number among the calls of that kind is `position` (from 1) fails
  // with `error` and has no effect.
  void fail(Call kind, std::uint64_t position, int error);
  // From now on every rename_noreplace fails with EINVAL and has no effect, as on a file system
  // that does not offer the flag (the call is still counted).
  void refuse_rename_noreplace() { refuse_noreplace_ = true; }
  // From now on every exchange_at fails with EINVAL and has no effect, as on a file system that
  // does not offer the exchange (the call is still counted).
  void refuse_exchange() { refuse_exchange_ = true; }
  // The power goes off just before the call numbered `position` among all calls (from 1): from
  // that call on, every call fails with EIO and has no effect, until power_loss().
  void cut_power_at(std::uint64_t position) { power_cut_at_ = position; }
  bool power_is_off() const { return power_off_; }
  // `hook` runs before every call with the call's number and kind (it may copy the durable state).
  void before_each_call(std::function<void(std::uint64_t, Call)> hook) { hook_ = std::move(hook); }

  // Reverts everything beneath the root to its durable state (above) and turns the power on; the
  // state reached is the new durable state.
  IoResult<void> power_loss();
  // Makes `to` (which must not exist) a copy of the root as a power loss now would leave it.
  IoResult<void> copy_durable_state(const std::string& to);

  IoResult<UniqueFd> open(const std::string& path, int flags, mode_t mode) override;
  IoResult<std::size_t> read(int fd, char* buf, std::size_t size) override;
  IoResult<std::size_t> read_at(int fd, char* buf, std::size_t size, off_t offset) override;
  IoResult<void> write_all(int fd, std::string_view bytes) override;
  IoResult<void> sync(int fd) override;
  IoResult<struct stat> stat(const std::string& path) override;
  IoResult<struct stat> fstat(int fd) override;
  IoResult<std::vector<std::string>> list(const std::string& dir, std::string_view prefix = {}) override;
  IoResult<void> mkdir(const std::string& path, mode_t mode) override;
  IoResult<void> rename(const std::string& from, const std::string& to) override;
  IoResult<void> rename_noreplace(const std::string& from, const std::string& to) override;
  IoResult<void> link(const std::string& from, const std::string& to) override;
  IoResult<void> unlink(const std::string& path) override;
  IoResult<void> lock(int fd) override;
  IoResult<std::string> canonical(const std::string& path) override;
  IoResult<void> chmod(int fd, mode_t mode) override;
  IoResult<UniqueFd> open_at(int dir, const std::string& name, int flags, mode_t mode) override;
  IoResult<struct stat> stat_at(int dir, const std::string& name, int flags) override;
  IoResult<std::vector<std::string>> list_at(int dir, std::string_view prefix = {}) override;
  IoResult<void> rename_at(int dir, const std::string& from, const std::string& to) override;
  IoResult<void> rename_noreplace_at(int dir, const std::string& from, const std::string& to) override;
  IoResult<void> exchange_at(int dir, const std::string& a, const std::string& b) override;
  IoResult<void> link_at(int dir, const std::string& from, const std::string& to) override;
  IoResult<void> unlink_at(int dir, const std::string& name) override;

 private:
  static constexpr std::size_t kKinds = static_cast<std::size_t>(Call::Chmod) + 1;
  using FileId = std::uint64_t;
  // What a name held: a directory, or a regular file (by the double's id for its inode).
  struct Entry {
    bool dir = false;
    FileId file = 0;
    mode_t mode = 0;
  };
  struct Inode {
    dev_t dev;
    ino_t ino;
    auto operator<=>(const Inode&) const = default;
  };

  // Counts the call and decides whether it fails: the injected error, or EIO with the power off.
  std::optional<IoError> enter(Call kind, const std::string& path);
  std::string absolute(const std::string& path) const;
  // The path the descriptor was opened under while that path still names it; a descriptor opened
  // elsewhere (or under a number since reused) is named by the path the kernel shows for it, so a
  // directory flushed through it counts as that directory's flush.
  std::string fd_path(int fd) const;
  // The path of `name` in the directory open at `dir` (named as above).
  std::string at_path(int dir, const std::string& name) const;
  bool beneath_root(const std::string& abs) const;
  // The id of the file with this inode; one seen for the first time keeps what it holds now.
  IoResult<FileId> file_id(const std::string& path, const struct stat& st);
  FileId fresh_file(const struct stat& st);
  // The shared bodies of the path and descriptor forms, given the absolute paths concerned.
  IoResult<UniqueFd> opened(const std::string& abs, int flags, const std::function<IoResult<UniqueFd>()>& call);
  IoResult<void> renamed(Call kind, const std::string& a, const std::string& b, bool refused,
                         const std::function<IoResult<void>()>& call);
  // Before a change of the name `abs`: remembers what it held at its directory's last flush.
  IoResult<void> before_change(const std::string& abs);
  // Applies the durable state to the tree at `dest`, a copy (or the original) of the root.
  IoResult<void> revert_at(const std::string& dest);
  std::string moved(const std::string& abs, const std::string& dest) const;

  std::string root_;
  FileSystem& base_;
  std::uint64_t total_ = 0;
  std::array<std::uint64_t, kKinds> counts_{};
  std::vector<std::pair<Call, std::string>> log_;
  std::map<std::pair<Call, std::uint64_t>, int> faults_;
  std::optional<std::uint64_t> power_cut_at_;
  bool power_off_ = false;
  bool refuse_noreplace_ = false;
  bool refuse_exchange_ = false;
  std::function<void(std::uint64_t, Call)> hook_;

  std::map<int, std::string> fd_paths_;
  std::map<Inode, FileId> ids_;
  std::map<FileId, std::string> durable_data_;
  // Per directory, the names changed since its last flush and what each held then (none: absent).
  std::map<std::string, std::map<std::string, std::optional<Entry>>> changed_;
  // Files written since their last flush.
  std::set<FileId> dirty_;
  FileId next_id_ = 1;
};

}  // namespace os
