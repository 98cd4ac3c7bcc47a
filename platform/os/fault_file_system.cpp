/*
 * Implements the failing, power-losing file system. Each call first passes through enter(), which
 * counts, logs and may fail it; for names beneath the root, the call then records what they held
 * at their directory's last flush before it forwards to the base. ids_ gives each inode seen a
 * stable id, and durable_data_ holds each id's content as of its last sync or first sighting.
 * changed_ holds, per directory, the prior state of each name changed since that directory's
 * flush, and dirty_ marks files written since their flush. revert_at replays this model onto a
 * tree, and power_loss then clears it.
 */
#include "platform/os/fault_file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <system_error>

#include <fmt/format.h>

#include "platform/os/read_file.hpp"
#include "platform/os/write_all.hpp"

namespace os {

namespace {

namespace stdfs = std::filesystem;

std::string parent_of(const std::string& abs) { return stdfs::path(abs).parent_path().string(); }
std::string name_of(const std::string& abs) { return stdfs::path(abs).filename().string(); }
// The root directory joins without a doubled slash: join("/", "a") is "/a", and join("/r", "a") is
// "/r/a".
std::string join(const std::string& dir, const std::string& name) { return dir == "/" ? "/" + name : dir + "/" + name; }

IoResult<std::string> contents(const std::string& path) {
  auto data = read_file(path);
  if (!data) return std::unexpected(IoError::from_errno(data.error()));
  return std::move(*data);
}

// A missing path is not an error, so reverting a name that is already gone succeeds.
IoResult<void> remove_all(const std::string& path) {
  std::error_code ec;
  stdfs::remove_all(path, ec);
  if (ec && ec.value() != ENOENT) return std::unexpected(IoError::from_errno(ec.value()));
  return {};
}

// Whatever stands at `path`, a file or a whole directory tree, is removed first so that O_EXCL
// cannot fail. fchmod then sets `mode` exactly, since open reduces it by the process's
// file-creation mask.
IoResult<void> write_file(const std::string& path, const std::string& data, mode_t mode) {
  if (auto r = remove_all(path); !r) return r;
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd) return std::unexpected(IoError::from_errno(errno));
  if (::fchmod(fd.get(), mode) != 0) return std::unexpected(IoError::from_errno(errno));
  return os::write_all(fd.get(), data);
}

}  // namespace

FaultFileSystem::FaultFileSystem(std::string root, FileSystem& base) : root_(std::move(root)), base_(base) {
  // Normalized once, so that beneath_root and moved can compare plain string prefixes against
  // paths from absolute().
  root_ = absolute(root_);
}

void FaultFileSystem::fail(Call kind, std::uint64_t position, int error) { faults_[{kind, position}] = error; }

// The call is counted and logged even when it then fails. The hook sees each call before the power
// check, and a power cut takes precedence over an injected fault. Example: fail(Call::Sync, 2,
// EIO) lets the first sync pass (n is 1) and fails the second (n is 2).
std::optional<IoError> FaultFileSystem::enter(Call kind, const std::string& path) {
  ++total_;
  const std::uint64_t n = ++counts_[static_cast<std::size_t>(kind)];
  log_.emplace_back(kind, path);
  if (hook_) hook_(total_, kind);
  if (power_cut_at_ && total_ >= *power_cut_at_) power_off_ = true;
  if (power_off_) return IoError::from_errno(EIO);
  if (auto it = faults_.find({kind, n}); it != faults_.end()) return IoError::from_errno(it->second);
  return std::nullopt;
}

// Errors from std::filesystem::absolute are ignored. Trailing slashes are stripped so that
// "/r/a/./b/" and "/r/a/b" both become "/r/a/b", the form the changed_ keys take; "/" stays "/".
std::string FaultFileSystem::absolute(const std::string& path) const {
  std::error_code ec;
  std::string abs = stdfs::absolute(path, ec).lexically_normal().string();
  while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
  return abs;
}

// The recorded path counts only while it still names the same device and inode. Example: after a
// temporary file is renamed over a target, its recorded path is gone, so the kernel's name for it,
// the target's path, is used.
std::string FaultFileSystem::fd_path(int fd) const {
  auto it = fd_paths_.find(fd);
  std::string path = it == fd_paths_.end() ? fmt::format("<fd {}>", fd) : it->second;
  struct stat held {}, named {};
  const bool known = ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                     held.st_ino == named.st_ino;
  if (!known) {  // opened elsewhere (or under a number since reused): the path the kernel shows
    std::error_code ec;
    auto shown = stdfs::read_symlink(fmt::format("/proc/self/fd/{}", fd), ec);
    if (!ec) path = shown.string();
  }
  return path;
}

std::string FaultFileSystem::at_path(int dir, const std::string& name) const {
  const std::string base = fd_path(dir);
  return name == "." ? base : join(base, name);
}

bool FaultFileSystem::beneath_root(const std::string& abs) const {
  // Strictly beneath: with root "/r", "/r/a" qualifies, while "/r" and "/rx" do not.
  return abs.size() > root_.size() && abs.starts_with(root_) && abs[root_.size()] == '/';
}

// Overwrites any id left for a reused inode number.
FaultFileSystem::FileId FaultFileSystem::fresh_file(const struct stat& st) {
  const FileId id = next_id_++;
  ids_[Inode{st.st_dev, st.st_ino}] = id;
  durable_data_[id] = {};  // nothing of a new file is on stable storage before its first fsync
  return id;
}

// The content read on first sight becomes the durable baseline, so data present before the double
// saw the file counts as flushed.
IoResult<FaultFileSystem::FileId> FaultFileSystem::file_id(const std::string& path, const struct stat& st) {
  if (auto it = ids_.find(Inode{st.st_dev, st.st_ino}); it != ids_.end()) return it->second;
  auto held = contents(path);
  if (!held) return std::unexpected(held.error());
  const FileId id = next_id_++;
  ids_[Inode{st.st_dev, st.st_ino}] = id;
  durable_data_[id] = std::move(*held);
  return id;
}

// Only the first change of a name between flushes is recorded, since every later change must
// revert to the same flushed state. A directory is recorded by its mode, and a regular file by its
// id. Any lstat error other than ENOENT fails the call before the base is touched.
IoResult<void> FaultFileSystem::before_change(const std::string& abs) {
  if (!beneath_root(abs)) return {};
  auto& names = changed_[parent_of(abs)];
  const std::string name = name_of(abs);
  if (names.contains(name)) return {};  // what it held at the last flush is already known
  std::optional<Entry> held;
  struct stat st {};
  if (::lstat(abs.c_str(), &st) == 0) {
    Entry e;
    e.mode = st.st_mode & 07777;
    if (S_ISDIR(st.st_mode)) {
      e.dir = true;
    } else {
      auto id = file_id(abs, st);
      if (!id) return std::unexpected(id.error());
      e.file = *id;
    }
    held = e;
  } else if (errno != ENOENT) {
    return std::unexpected(IoError::from_errno(errno));
  }
  names.emplace(name, held);
  return {};
}

// Requires abs to start with root_. Example: root "/r", abs "/r/a/f" and dest "/c" give "/c/a/f".
std::string FaultFileSystem::moved(const std::string& abs, const std::string& dest) const {
  return dest + abs.substr(root_.size());
}

IoResult<void> FaultFileSystem::revert_at(const std::string& dest) {
  // Deepest directories first, so that a parent's revert may remove a child wholesale.
  std::vector<const std::string*> dirs;
  for (const auto& [dir, names] : changed_) dirs.push_back(&dir);
  // A child's path is always longer than its parent's, so sorting by length gives this order.
  std::sort(dirs.begin(), dirs.end(), [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
  for (const std::string* dir : dirs) {
    for (const auto& [name, held] : changed_.at(*dir)) {
      const std::string path = moved(join(*dir, name), dest);
      // Absent at the last flush: whatever now holds the name is removed, with any contents.
      if (!held) {
        if (auto r = remove_all(path); !r) return r;
      } else if (held->dir) {
        struct stat st {};
        // An existing directory is kept; its names are reverted only through its own entry in
        // changed_, if it has one.
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        if (auto r = remove_all(path); !r) return r;
        if (::mkdir(path.c_str(), held->mode) != 0) return std::unexpected(IoError::from_errno(errno));
      } else {
        // A new file gets the data of the last sync and the recorded mode, which also cuts any
        // hard link to the live inode.
        if (auto r = write_file(path, durable_data_[held->file], held->mode); !r) return r;
      }
    }
  }
  // Every other name of a file whose data changed after its last flush gets the flushed data.
  if (dirty_.empty()) return {};
  std::error_code ec;
  struct Stale {
    std::string abs;
    FileId id;
    mode_t mode;
  };
  std::vector<Stale> stale;  // collected first: writing while walking would disturb the walk
  // The walk covers the live root and maps each path to dest with moved(); names already restored
  // above are skipped.
  for (auto it = stdfs::recursive_directory_iterator(root_, ec); !ec && it != stdfs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string abs = it->path().string();
    if (auto c = changed_.find(parent_of(abs)); c != changed_.end() && c->second.contains(name_of(abs))) continue;
    struct stat st {};
    if (::lstat(abs.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    auto id = ids_.find(Inode{st.st_dev, st.st_ino});
    // Only regular files whose inode the double knows and has marked dirty are rewritten; a file
    // it never saw keeps what it holds.
    if (id != ids_.end() && dirty_.contains(id->second)) stale.push_back({abs, id->second, st.st_mode & 07777});
  }
  if (ec) return std::unexpected(IoError::from_errno(ec.value()));
  for (const Stale& f : stale)
    if (auto r = write_file(moved(f.abs, dest), durable_data_[f.id], f.mode); !r) return r;
  return {};
}

IoResult<void> FaultFileSystem::power_loss() {
  // On a failed revert the model is kept and the power stays as it was.
  if (auto r = revert_at(root_); !r) return r;
  // Clearing the model makes the reverted tree the new baseline: each file is read afresh when
  // next seen. The counts, the log and the injected faults are kept.
  fd_paths_.clear();
  ids_.clear();
  durable_data_.clear();
  changed_.clear();
  dirty_.clear();
  power_off_ = false;
  power_cut_at_.reset();
  return {};
}

IoResult<void> FaultFileSystem::copy_durable_state(const std::string& to) {
  std::error_code ec;
  // The copy first takes the live tree as it stands, unflushed data included. revert_at then
  // rewrites only the copy.
  stdfs::copy(root_, to, stdfs::copy_options::recursive, ec);
  if (ec) return std::unexpected(IoError::from_errno(ec.value()));
  return revert_at(absolute(to));
}

IoResult<UniqueFd> FaultFileSystem::open(const std::string& path, int flags, mode_t mode) {
  return opened(absolute(path), flags, [&] { return base_.open(path, flags, mode); });
}

IoResult<UniqueFd> FaultFileSystem::open_at(int dir, const std::string& name, int flags, mode_t mode) {
  return opened(at_path(dir, name), flags, [&] { return base_.open_at(dir, name, flags, mode); });
}

IoResult<UniqueFd> FaultFileSystem::opened(const std::string& abs, int flags, const std::function<IoResult<UniqueFd>()>& call) {
  if (auto e = enter(Call::Open, abs)) return std::unexpected(*e);
  const bool creating = (flags & O_CREAT) != 0 && beneath_root(abs);
  bool existed = false;
  if (beneath_root(abs)) {
    struct stat st {};
    existed = ::lstat(abs.c_str(), &st) == 0;
    // The name's absence is recorded before the base creates it, so a power loss before the
    // directory's flush removes the name again.
    if (creating && !existed) {
      if (auto r = before_change(abs); !r) return std::unexpected(r.error());
    }
    // Truncation loses unflushed data. The content before it becomes the baseline if the file is
    // new to the double, and the file is marked dirty.
    if ((flags & O_TRUNC) != 0 && existed && S_ISREG(st.st_mode)) {
      auto id = file_id(abs, st);  // what it held before the truncation
      if (!id) return std::unexpected(id.error());
      dirty_.insert(*id);
    }
  }
  auto fd = call();
  if (!fd) return fd;
  fd_paths_[fd->get()] = abs;
  // Only a file this call created starts with empty durable data.
  if (creating && !existed) {
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
    fresh_file(st);
  }
  return fd;
}

IoResult<std::size_t> FaultFileSystem::read(int fd, char* buf, std::size_t size) {
  if (auto e = enter(Call::Read, fd_path(fd))) return std::unexpected(*e);
  return base_.read(fd, buf, size);
}

IoResult<std::size_t> FaultFileSystem::read_at(int fd, char* buf, std::size_t size, off_t offset) {
  if (auto e = enter(Call::Read, fd_path(fd))) return std::unexpected(*e);
  return base_.read_at(fd, buf, size, offset);
}

IoResult<void> FaultFileSystem::write_all(int fd, std::string_view bytes) {
  const std::string path = fd_path(fd);
  if (auto e = enter(Call::Write, path)) return std::unexpected(*e);
  if (beneath_root(path)) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(IoError::from_errno(errno));
    // Reading through /proc/self/fd captures the data even after the file's name has been renamed
    // or removed.
    auto id = file_id(fmt::format("/proc/self/fd/{}", fd), st);  // what it held before this write
    if (!id) return std::unexpected(id.error());
    dirty_.insert(*id);
  }
  return base_.write_all(fd, bytes);
}

IoResult<void> FaultFileSystem::sync(int fd) {
  const std::string path = fd_path(fd);
  if (auto e = enter(Call::Sync, path)) return std::unexpected(*e);
  // Outside the root the flush is real; beneath it, and for the root itself, it only updates the
  // model.
  if (!beneath_root(path) && path != root_) return base_.sync(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(IoError::from_errno(errno));
  if (S_ISDIR(st.st_mode)) {
    changed_.erase(path);  // every name in it is as durable as it is now
    return {};
  }
  const std::string proc = fmt::format("/proc/self/fd/{}", fd);
  auto id = file_id(proc, st);
  if (!id) return std::unexpected(id.error());
  auto data = contents(proc);
  if (!data) return std::unexpected(data.error());
  // The file's present content becomes its durable data, and the file is no longer dirty.
  durable_data_[*id] = std::move(*data);
  dirty_.erase(*id);
  return {};
}

IoResult<struct stat> FaultFileSystem::stat(const std::string& path) {
  if (auto e = enter(Call::Stat, absolute(path))) return std::unexpected(*e);
  return base_.stat(path);
}

IoResult<struct stat> FaultFileSystem::fstat(int fd) {
  if (auto e = enter(Call::Stat, fd_path(fd))) return std::unexpected(*e);
  return base_.fstat(fd);
}

IoResult<std::vector<std::string>> FaultFileSystem::list(const std::string& dir, std::string_view prefix) {
  if (auto e = enter(Call::List, absolute(dir))) return std::unexpected(*e);
  return base_.list(dir, prefix);
}

IoResult<void> FaultFileSystem::mkdir(const std::string& path, mode_t mode) {
  const std::string abs = absolute(path);
  if (auto e = enter(Call::Mkdir, abs)) return std::unexpected(*e);
  // The new directory is recorded as absent in its parent, so a power loss before the parent's
  // flush removes it with its contents.
  if (auto r = before_change(abs); !r) return r;
  return base_.mkdir(path, mode);
}

IoResult<void> FaultFileSystem::renamed(Call kind, const std::string& a, const std::string& b, bool refused,
                                        const std::function<IoResult<void>()>& call) {
  // The log names the destination. A refused call is counted but, like an injected fault, changes
  // nothing.
  if (auto e = enter(kind, b)) return std::unexpected(*e);
  if (refused) return std::unexpected(IoError::from_errno(EINVAL));
  // Both names change, so both are recorded before the base acts.
  if (auto r = before_change(a); !r) return r;
  if (auto r = before_change(b); !r) return r;
  return call();
}

IoResult<void> FaultFileSystem::rename(const std::string& from, const std::string& to) {
  return renamed(Call::Rename, absolute(from), absolute(to), false, [&] { return base_.rename(from, to); });
}

IoResult<void> FaultFileSystem::rename_noreplace(const std::string& from, const std::string& to) {
  return renamed(Call::Rename, absolute(from), absolute(to), refuse_noreplace_,
                 [&] { return base_.rename_noreplace(from, to); });
}

IoResult<void> FaultFileSystem::rename_at(int dir, const std::string& from, const std::string& to) {
  return renamed(Call::Rename, at_path(dir, from), at_path(dir, to), false, [&] { return base_.rename_at(dir, from, to); });
}

IoResult<void> FaultFileSystem::rename_noreplace_at(int dir, const std::string& from, const std::string& to) {
  return renamed(Call::Rename, at_path(dir, from), at_path(dir, to), refuse_noreplace_,
                 [&] { return base_.rename_noreplace_at(dir, from, to); });
}

IoResult<void> FaultFileSystem::exchange_at(int dir, const std::string& a, const std::string& b) {
  return renamed(Call::Rename, at_path(dir, a), at_path(dir, b), refuse_exchange_, [&] { return base_.exchange_at(dir, a, b); });
}

IoResult<void> FaultFileSystem::link(const std::string& from, const std::string& to) {
  const std::string a = absolute(from), b = absolute(to);
  if (auto e = enter(Call::Link, b)) return std::unexpected(*e);
  // Only the new name is recorded, since the source keeps its entry.
  if (auto r = before_change(b); !r) return r;
  return base_.link(from, to);
}

IoResult<void> FaultFileSystem::unlink(const std::string& path) {
  const std::string abs = absolute(path);
  if (auto e = enter(Call::Unlink, abs)) return std::unexpected(*e);
  // The removed name is recorded as holding this file, so a power loss before the directory's
  // flush restores it with its flushed data.
  if (auto r = before_change(abs); !r) return r;
  return base_.unlink(path);
}

IoResult<void> FaultFileSystem::link_at(int dir, const std::string& from, const std::string& to) {
  const std::string b = at_path(dir, to);
  if (auto e = enter(Call::Link, b)) return std::unexpected(*e);
  if (auto r = before_change(b); !r) return r;
  return base_.link_at(dir, from, to);
}

IoResult<void> FaultFileSystem::unlink_at(int dir, const std::string& name) {
  const std::string abs = at_path(dir, name);
  if (auto e = enter(Call::Unlink, abs)) return std::unexpected(*e);
  if (auto r = before_change(abs); !r) return r;
  return base_.unlink_at(dir, name);
}

IoResult<struct stat> FaultFileSystem::stat_at(int dir, const std::string& name, int flags) {
  if (auto e = enter(Call::Stat, at_path(dir, name))) return std::unexpected(*e);
  return base_.stat_at(dir, name, flags);
}

IoResult<std::vector<std::string>> FaultFileSystem::list_at(int dir, std::string_view prefix) {
  if (auto e = enter(Call::List, at_path(dir, "."))) return std::unexpected(*e);
  return base_.list_at(dir, prefix);
}

IoResult<void> FaultFileSystem::lock(int fd) {
  if (auto e = enter(Call::Lock, fd_path(fd))) return std::unexpected(*e);
  return base_.lock(fd);
}

IoResult<std::string> FaultFileSystem::canonical(const std::string& path) {
  if (auto e = enter(Call::Canonical, absolute(path))) return std::unexpected(*e);
  return base_.canonical(path);
}

IoResult<void> FaultFileSystem::chmod(int fd, mode_t mode) {
  if (auto e = enter(Call::Chmod, fd_path(fd))) return std::unexpected(*e);
  return base_.chmod(fd, mode);
}

}  // namespace os
