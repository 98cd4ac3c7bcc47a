#include "platform/os/temp_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <random>

#include "platform/os/file_identity.hpp"
#include "platform/os/open_cloexec.hpp"

namespace os {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 65536;

bool is_name_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace

std::string temp_name(std::string_view prefix) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, 61);
  std::string name(prefix);
  for (int i = 0; i < 6; ++i) name += kAlphabet[pick(rng)];
  return name;
}

bool is_temp_name(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size()))
    if (!is_name_char(c)) return false;
  return true;
}

TempFile::~TempFile() {
  // Removed before it is closed: the lock protects the name until it is gone.
  if (created_) (void)fs_->unlink(path_);
}

IoResult<void> TempFile::create(const std::string& dir, mode_t mode, std::string_view prefix) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    path_ = join(dir, temp_name(prefix));
    auto fd = fs_->open(path_, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (!fd) {
      if (fd.error().code == EEXIST) continue;
      return std::unexpected(fd.error());
    }
    fd_ = std::move(*fd);
    created_ = true;
    if (auto locked = fs_->lock(fd_.get()); !locked) {
      if (locked.error().code != EWOULDBLOCK) return locked;
      // A reclaimer took the file between its creation and the lock; it removes it.
      created_ = false;
      continue;
    }
    // The reclaimer may also have come and gone before the lock: the name must still be ours.
    auto mine = fs_->fstat(fd_.get());
    if (!mine) return std::unexpected(mine.error());
    auto named = fs_->stat(path_);
    if (!named && !named.error().not_found()) return std::unexpected(named.error());
    if (named && same_file(*mine, *named)) return {};
    created_ = false;
  }
  fd_.reset();
  return std::unexpected(IoError::own("too many temporary files exist"));
}

IoResult<void> TempFile::create_at(const std::string& path, mode_t mode) {
  path_ = path;
  auto fd = fs_->open(path_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (!fd) return std::unexpected(fd.error());
  fd_ = std::move(*fd);
  created_ = true;
  return {};
}

IoResult<void> TempFile::write_and_sync(std::string_view bytes) {
  if (auto r = fs_->write_all(fd_.get(), bytes); !r) return r;
  return fs_->sync(fd_.get());
}

std::size_t reclaim_temporaries(FileSystem& fs, const std::string& dir, std::string_view prefix) {
  // Held outside the file system so that a sweep costs its caller no open of its own.
  auto held = open_cloexec(dir, O_RDONLY | O_DIRECTORY);
  if (!held) return 0;
  return reclaim_files_at(
      fs, held->get(), prefix, [&](std::string_view name) { return is_temp_name(name, prefix); },
      [&](std::string_view, int fd) { return fs.lock(fd).has_value(); });  // locked: its writer is alive
}

std::size_t reclaim_files_at(FileSystem& fs, int dir, std::string_view prefix,
                             const std::function<bool(std::string_view name)>& ours,
                             const std::function<bool(std::string_view name, int fd)>& writer_gone) {
  auto names = fs.list_at(dir, prefix);
  if (!names) return 0;
  std::size_t removed = 0;
  for (const std::string& name : *names) {
    if (!ours(name)) continue;
    auto fd = fs.open_at(dir, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (!fd) continue;
    auto held = fs.fstat(fd->get());
    if (!held || !S_ISREG(held->st_mode)) continue;
    if (!writer_gone(name, fd->get())) continue;
    auto named = fs.stat_at(dir, name, 0);
    if (!named || !same_file(*held, *named)) continue;
    if (fs.unlink_at(dir, name)) ++removed;
  }  // each descriptor, and with it the lock, is dropped after the removal
  return removed;
}

}  // namespace os
