#include "platform/os/fault_file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "platform/os/read_file.hpp"
#include "platform/os/write_all.hpp"

namespace os {

namespace {

namespace stdfs = std::filesystem;

std::string parent_of(const std::string& abs) { return stdfs::path(abs).parent_path().string(); }
std::string join(const std::string& dir, const std::string& name) { return dir == "/" ? "/" + name : dir + "/" + name; }

IoResult<std::string> contents(const std::string& path) {
  auto data = read_file(path);
  if (!data) return std::unexpected(IoError::from_errno(data.error()));
  return std::move(*data);
}

IoResult<void> write_file(const std::string& path, const std::string& data, mode_t mode) {
  std::error_code ec;
  stdfs::remove_all(path, ec);
  if (ec) return std::unexpected(IoError::from_errno(ec.value()));
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd) return std::unexpected(IoError::from_errno(errno));
  if (::fchmod(fd.get(), mode) != 0) return std::unexpected(IoError::from_errno(errno));
  return os::write_all(fd.get(), data);
}

}  // namespace

FaultFileSystem::FaultFileSystem(std::string root, FileSystem& base) : root_(std::move(root)), base_(base) {
  root_ = absolute(root_);
}

void FaultFileSystem::fail(Call kind, std::uint64_t position, int error) { faults_[{kind, position}] = error; }

std::optional<IoError> FaultFileSystem::enter(Call kind, const std::string& path) {
  ++total_;
  const std::uint64_t n = ++counts_[static_cast<std::size_t>(kind)];
  log_.emplace_back(kind, path);
  if (power_cut_at_ && total_ >= *power_cut_at_) power_off_ = true;
  if (power_off_) return IoError::from_errno(EIO);
  if (auto it = faults_.find({kind, n}); it != faults_.end()) return IoError::from_errno(it->second);
  return std::nullopt;
}

std::string FaultFileSystem::absolute(const std::string& path) const {
  std::error_code ec;
  std::string abs = stdfs::absolute(path, ec).lexically_normal().string();
  while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
  return abs;
}

std::string FaultFileSystem::fd_path(int fd) const {
  auto it = fd_paths_.find(fd);
  return it == fd_paths_.end() ? fmt::format("<fd {}>", fd) : it->second;
}

bool FaultFileSystem::beneath_root(const std::string& abs) const {
  return abs == root_ || (abs.starts_with(root_) && abs.size() > root_.size() && abs[root_.size()] == '/');
}

IoResult<FaultFileSystem::FileId> FaultFileSystem::file_id(const std::string& path, const struct stat& st, bool fresh) {
  const Inode inode{st.st_dev, st.st_ino};
  if (!fresh) {
    if (auto it = ids_.find(inode); it != ids_.end()) return it->second;
  }
  // A file seen for the first time keeps what it holds; a file just created holds nothing durable.
  std::string data;
  if (!fresh) {
    auto held = contents(path);
    if (!held) return std::unexpected(held.error());
    data = std::move(*held);
  }
  const FileId id = next_id_++;
  ids_[inode] = id;
  durable_data_[id] = std::move(data);
  return id;
}

IoResult<FaultFileSystem::Listing> FaultFileSystem::current_listing(const std::string& dir) {
  auto names = base_.list(dir);
  if (!names) return std::unexpected(names.error());
  Listing listing;
  for (const std::string& name : *names) {
    const std::string path = join(dir, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
    Entry e;
    e.mode = st.st_mode & 07777;
    if (S_ISDIR(st.st_mode)) {
      e.dir = true;
    } else if (S_ISREG(st.st_mode)) {
      auto id = file_id(path, st, false);
      if (!id) return std::unexpected(id.error());
      e.file = *id;
    } else {
      continue;  // not modelled
    }
    listing.emplace(name, e);
  }
  return listing;
}

IoResult<void> FaultFileSystem::observe(const std::string& dir) {
  if (!beneath_root(dir) || durable_dirs_.contains(dir)) return {};
  // Ancestors first: a directory never seen before is unchanged, and so are they.
  if (dir != root_) {
    if (auto r = observe(parent_of(dir)); !r) return r;
  }
  auto listing = current_listing(dir);
  if (!listing) {
    if (listing.error().code == ENOENT || listing.error().code == ENOTDIR) return {};  // nothing there yet
    return std::unexpected(listing.error());
  }
  durable_dirs_.emplace(dir, std::move(*listing));
  return {};
}

IoResult<void> FaultFileSystem::observe_parent(const std::string& abs) {
  if (!beneath_root(abs) || abs == root_) return {};
  return observe(parent_of(abs));
}

IoResult<void> FaultFileSystem::revert(const std::string& dir) {
  auto it = durable_dirs_.find(dir);
  if (it == durable_dirs_.end()) return {};  // never changed
  const Listing& want = it->second;
  auto names = base_.list(dir);
  if (!names) return std::unexpected(names.error());
  for (const std::string& name : *names) {
    const std::string path = join(dir, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
    auto w = want.find(name);
    if (w != want.end() && w->second.dir == S_ISDIR(st.st_mode)) continue;
    std::error_code ec;
    stdfs::remove_all(path, ec);
    if (ec) return std::unexpected(IoError::from_errno(ec.value()));
  }
  for (const auto& [name, e] : want) {
    const std::string path = join(dir, name);
    if (e.dir) {
      if (::mkdir(path.c_str(), e.mode) != 0 && errno != EEXIST) return std::unexpected(IoError::from_errno(errno));
      if (auto r = revert(path); !r) return r;
      continue;
    }
    const std::string& data = durable_data_[e.file];
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      auto id = ids_.find(Inode{st.st_dev, st.st_ino});
      auto held = contents(path);
      if (id != ids_.end() && id->second == e.file && held && *held == data) continue;
    }
    if (auto r = write_file(path, data, e.mode); !r) return r;
  }
  return {};
}

IoResult<void> FaultFileSystem::power_loss() {
  if (auto r = revert(root_); !r) return r;
  fd_paths_.clear();
  ids_.clear();
  durable_data_.clear();
  durable_dirs_.clear();
  power_off_ = false;
  power_cut_at_.reset();
  return {};
}

IoResult<UniqueFd> FaultFileSystem::open(const std::string& path, int flags, mode_t mode) {
  const std::string abs = absolute(path);
  if (auto e = enter(Call::Open, abs)) return std::unexpected(*e);
  const bool creating = (flags & O_CREAT) != 0 && beneath_root(abs);
  bool existed = false;
  if (creating) {
    if (auto r = observe_parent(abs); !r) return std::unexpected(r.error());
    struct stat st {};
    existed = ::lstat(abs.c_str(), &st) == 0;
  }
  auto fd = base_.open(path, flags, mode);
  if (!fd) return fd;
  fd_paths_[fd->get()] = abs;
  if (creating && !existed) {
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
    if (auto id = file_id(abs, st, true); !id) return std::unexpected(id.error());
  }
  return fd;
}

IoResult<std::size_t> FaultFileSystem::read(int fd, char* buf, std::size_t size) {
  if (auto e = enter(Call::Read, fd_path(fd))) return std::unexpected(*e);
  return base_.read(fd, buf, size);
}

IoResult<void> FaultFileSystem::write_all(int fd, std::string_view bytes) {
  const std::string path = fd_path(fd);
  if (auto e = enter(Call::Write, path)) return std::unexpected(*e);
  if (auto r = observe_parent(path); !r) return r;
  return base_.write_all(fd, bytes);
}

IoResult<void> FaultFileSystem::sync(int fd) {
  const std::string path = fd_path(fd);
  if (auto e = enter(Call::Sync, path)) return std::unexpected(*e);
  if (!beneath_root(path)) return base_.sync(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(IoError::from_errno(errno));
  if (S_ISDIR(st.st_mode)) {
    if (auto r = observe(path); !r) return r;  // its ancestors
    auto listing = current_listing(path);
    if (!listing) return std::unexpected(listing.error());
    durable_dirs_[path] = std::move(*listing);
    return {};
  }
  if (auto r = observe_parent(path); !r) return r;
  auto id = file_id(path, st, false);
  if (!id) return std::unexpected(id.error());
  auto data = contents(fmt::format("/proc/self/fd/{}", fd));
  if (!data) return std::unexpected(data.error());
  durable_data_[*id] = std::move(*data);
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

IoResult<std::vector<std::string>> FaultFileSystem::list(const std::string& dir) {
  if (auto e = enter(Call::List, absolute(dir))) return std::unexpected(*e);
  return base_.list(dir);
}

IoResult<void> FaultFileSystem::mkdir(const std::string& path, mode_t mode) {
  const std::string abs = absolute(path);
  if (auto e = enter(Call::Mkdir, abs)) return std::unexpected(*e);
  if (auto r = observe_parent(abs); !r) return r;
  if (auto r = base_.mkdir(path, mode); !r) return r;
  if (beneath_root(abs)) durable_dirs_[abs] = Listing{};  // nothing in it is durable yet
  return {};
}

IoResult<void> FaultFileSystem::rename(const std::string& from, const std::string& to) {
  const std::string a = absolute(from), b = absolute(to);
  if (auto e = enter(Call::Rename, b)) return std::unexpected(*e);
  if (auto r = observe_parent(a); !r) return r;
  if (auto r = observe_parent(b); !r) return r;
  return base_.rename(from, to);
}

IoResult<void> FaultFileSystem::rename_noreplace(const std::string& from, const std::string& to) {
  const std::string a = absolute(from), b = absolute(to);
  if (auto e = enter(Call::Rename, b)) return std::unexpected(*e);
  if (auto r = observe_parent(a); !r) return r;
  if (auto r = observe_parent(b); !r) return r;
  return base_.rename_noreplace(from, to);
}

IoResult<void> FaultFileSystem::link(const std::string& from, const std::string& to) {
  const std::string a = absolute(from), b = absolute(to);
  if (auto e = enter(Call::Link, b)) return std::unexpected(*e);
  if (auto r = observe_parent(a); !r) return r;
  if (auto r = observe_parent(b); !r) return r;
  return base_.link(from, to);
}

IoResult<void> FaultFileSystem::unlink(const std::string& path) {
  const std::string abs = absolute(path);
  if (auto e = enter(Call::Unlink, abs)) return std::unexpected(*e);
  if (auto r = observe_parent(abs); !r) return r;
  return base_.unlink(path);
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
