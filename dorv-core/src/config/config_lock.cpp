/*
 * Serializes writers of a configuration file through a sibling lock file whose content is
 * "pid:token\n". acquire_config_lock opens the lock's directory, and acquire_config_lock_at
 * publishes the lock by linking a complete temporary file into place. If links are refused it
 * falls back to a no-replace rename, and then to creating the lock directly. On contention it
 * takes a non-blocking lock on a "<lock>.reclaim" file, judges the existing lock stale by its
 * holder's process or its age, removes a stale lock and retries, for up to 100 attempts. The
 * returned ConfigLock keeps a duplicate of the directory descriptor. On release it removes the
 * lock only while the file still holds its own pid and token.
 */
#include "dorv-core/src/config/config_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <functional>
#include <chrono>
#include <climits>
#include <thread>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "dorv-core/src/config/config_replace.hpp"
#include "dorv-core/src/config/config_token.hpp"
#include "platform/os/directories.hpp"
#include "platform/os/open_cloexec.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/white_space.hpp"

namespace dorv_core::config {

namespace {

// At most 100 attempts with a 20 ms pause between busy ones, about two seconds of waiting.
// Leftover temporaries older than 2 s are swept. A lock file that names no holder is stale after
// 30 s, or after 200 ms when empty.
constexpr int kAttempts = 100;
constexpr auto kPause = std::chrono::milliseconds(20);
constexpr auto kTemporaryAge = std::chrono::seconds(2);
constexpr auto kGarbageAge = std::chrono::seconds(30);
constexpr auto kEmptyAge = std::chrono::milliseconds(200);
// More than any lock content; a longer file is judged by its beginning.
constexpr std::size_t kMaxLockBytes = 65536;
constexpr char kReason[] = "another live process appears to be writing it; try again";

using Fail = std::unexpected<ConfigFileError>;

Fail io_fail(const os::IoError& e) { return Fail(ConfigFileError::of_io(e)); }

std::string join(const std::string& dir, std::string_view name) {
  // join("", "x") is "x", join("/a/", "x") is "/a/x" and join("/a", "x") is "/a/x".
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

std::string file_name_lossy(const std::string& path) {
  auto name = path_file_name(path);
  return name ? text::utf8_lossy(*name) : std::string();
}

// How long ago a modification time lies; none when it lies in the future.
std::optional<std::chrono::nanoseconds> age_of(const struct stat& st) {
  // Compared with the system clock; a clock set back makes recent files look like they lie in the
  // future.
  const auto mtime = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  if (mtime > now) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now - mtime);
}

void sweep_temporaries(os::FileSystem& fs, int dir, const std::string& lock_name) {
  auto names = fs.list_at(dir);
  if (!names) return;
  const std::string prefix = lock_name + ".";
  for (const std::string& raw : *names) {
    const std::string name = text::utf8_lossy(raw);
    // Only names of the form "<lock>.*.tmp" are candidates, matched on their lossy UTF-8 form
    // while the raw name is used for stat and unlink.
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
    auto st = fs.stat_at(dir, raw, 0);
    if (!st) continue;
    auto age = age_of(*st);
    // A temporary in the future or younger than 2 s may still belong to a writer that is
    // publishing, so it is left alone.
    if (age && *age > kTemporaryAge) (void)fs.unlink_at(dir, raw);
  }
}

bool is_permission(int code) { return code == EACCES || code == EPERM; }

enum class Contention { Exists, Permission };

// Writes, flushes and closes a new file; the file is left in place on failure.
os::IoResult<void> write_new(os::FileSystem& fs, int dir, const std::string& name, std::string_view content) {
  // O_EXCL keeps this from opening a file that already exists, so a name clash reports EEXIST.
  auto fd = fs.open_at(dir, name, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!fd) return std::unexpected(fd.error());
  if (auto r = fs.write_all(fd->get(), content); !r) return r;
  // Synced before publication, so the name that appears holds the complete content.
  return fs.sync(fd->get());
}

// One try to publish the lock file `lock` of `dir` (`lossy`: its name as UTF-8, which names the
// temporaries). Held: true. Taken by another: the kind of contention.
std::expected<bool, std::variant<Contention, os::IoError>> publish(os::FileSystem& fs, int dir, const std::string& lock,
                                                                   const std::string& lossy, std::string_view content) {
  using Out = std::unexpected<std::variant<Contention, os::IoError>>;
  auto classify = [](const os::IoError& e) -> Out {
    if (e.code == EEXIST) return Out(Contention::Exists);
    if (is_permission(e.code)) return Out(Contention::Permission);
    return Out(e);
  };
  const std::string token = make_config_token();
  // The per-call token makes each temporary's name distinct; the "lock." prefix is used when the
  // lock name has no UTF-8 form.
  const std::string tmp = lossy.empty() ? fmt::format("lock.{}.tmp", token) : fmt::format("{}.{}.tmp", lossy, token);
  if (auto r = write_new(fs, dir, tmp, content); !r) {
    (void)fs.unlink_at(dir, tmp);
    return classify(r.error());
  }
  // A hard link fails with EEXIST if the lock exists and otherwise makes it appear with its full
  // content in one step.
  auto linked = fs.link_at(dir, tmp, lock);
  if (linked) {
    (void)fs.unlink_at(dir, tmp);
    return true;
  }
  if (linked.error().code == EEXIST) {
    (void)fs.unlink_at(dir, tmp);
    return Out(Contention::Exists);
  }
  // Links refused: a no-replace rename publishes the same complete file.
  auto moved = fs.rename_noreplace_at(dir, tmp, lock);
  if (moved) return true;
  const int e = moved.error().code;
  (void)fs.unlink_at(dir, tmp);
  // Only ENOSYS and EINVAL mean the no-replace rename is unsupported; any other failure, including
  // EEXIST, is classified as usual.
  if (e != ENOSYS && e != EINVAL) return classify(moved.error());
  // Both refused: create the lock file itself, then write it.
  if (auto r = write_new(fs, dir, lock, content); !r) return classify(r.error());
  return true;
}

os::IoResult<std::string> read_open(os::FileSystem& fs, os::IoResult<os::UniqueFd> fd) {
  if (!fd) return std::unexpected(fd.error());
  auto st = fs.fstat(fd->get());
  if (!st) return std::unexpected(st.error());
  // Status is taken on the open descriptor, so the file that is read is the file that was checked.
  // Opening with O_NONBLOCK keeps a FIFO from blocking the open.
  if (!S_ISREG(st->st_mode)) return std::unexpected(os::IoError::own("not a regular file"));
  std::string out;
  char buf[8192];
  // Stops at 65536 bytes, in reads of at most 8192, so a larger file is judged by its beginning.
  while (out.size() < kMaxLockBytes) {
    auto n = fs.read(fd->get(), buf, std::min(sizeof buf, kMaxLockBytes - out.size()));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;

os::IoResult<std::string> read_whole_at(os::FileSystem& fs, int dir, const std::string& name) {
  return read_open(fs, fs.open_at(dir, name, kReadFlags));
}

// The staleness judgement of a lock file, given its content and its status as read.
bool judged_stale(const os::IoResult<std::string>& content, const std::function<os::IoResult<struct stat>()>& status) {
  // An unreadable lock is never judged stale, so it is never removed here.
  if (!content) return false;
  // Bytes that are not UTF-8 cannot name a holder: judged like any other unparsable content.
  if (!text::check_utf8(*content)) {
    // Content that passes the check and parses as pid:token is judged only by whether that process
    // is gone, whatever its age.
    if (auto owner = parse_lock_owner(*content)) return process_is_gone(owner->pid);
  }
  auto st = status();
  if (!st) return false;
  auto age = age_of(*st);
  if (!age) return false;
  // Otherwise age decides. An empty file is stale after 200 ms, which covers a lock created
  // directly and not yet written, and other content after 30 s. A future timestamp is never stale.
  return content->empty() ? *age > kEmptyAge : *age > kGarbageAge;
}

}  // namespace

bool process_is_gone(std::int64_t pid) {
  // A pid that is not positive or does not fit in pid_t names no process that can be reached, so
  // it counts as gone.
  if (pid <= 0 || pid > INT_MAX) return true;
  if (::kill(pid_t(pid), 0) == 0) return false;
  // EPERM means the process exists under another user; any other failure of the signal-0 probe
  // counts as gone.
  return errno != EPERM;
}

bool lock_holder_is_stale(os::FileSystem& fs, const std::string& lock_path) {
  return judged_stale(read_whole(fs, lock_path), [&] { return fs.stat(lock_path); });
}

namespace {

ConfigFileError given_up(os::FileSystem& fs, int dir, const std::string& lock, const std::string& lock_path, bool permission) {
  // When the last contention was a permission refusal, the message points at permissions instead
  // of a holder.
  if (permission)
    return ConfigFileError::of_text(fmt::format("could not acquire {} — permission denied; check the lock directory permissions", lock_path));
  // The holder's pid is named only when the lock can still be read and parsed when giving up.
  if (auto content = read_whole_at(fs, dir, lock); content && !text::check_utf8(*content))
    if (auto owner = parse_lock_owner(*content))
      return ConfigFileError::of_text(fmt::format("could not acquire {} — {} (held by pid {})", lock_path, kReason, owner->pid));
  return ConfigFileError::of_text(fmt::format("could not acquire {} — {}", lock_path, kReason));
}

}  // namespace

os::IoResult<std::string> read_whole(os::FileSystem& fs, const std::string& path) { return read_open(fs, fs.open(path, kReadFlags)); }

ConfigLock::ConfigLock(ConfigLock&& o) noexcept
    : fs_(o.fs_), dir_(std::move(o.dir_)), name_(std::move(o.name_)), path_(std::move(o.path_)), token_(std::move(o.token_)), pid_(o.pid_), released_(std::exchange(o.released_, true)) {}

ConfigLock& ConfigLock::operator=(ConfigLock&& o) noexcept {
  if (this != &o) {
    // Any lock this object already holds is released before another is taken over.
    release();
    fs_ = o.fs_;
    dir_ = std::move(o.dir_);
    name_ = std::move(o.name_);
    path_ = std::move(o.path_);
    token_ = std::move(o.token_);
    pid_ = o.pid_;
    released_ = std::exchange(o.released_, true);
  }
  return *this;
}

void ConfigLock::release() {
  // Only the first call does anything; later calls return at once.
  if (std::exchange(released_, true)) return;
  auto content = read_whole_at(*fs_, dir_.get(), name_);
  if (!content) return;
  auto owner = parse_lock_owner(*content);
  // The file is removed only while it still names this pid and token; a lock that another process
  // has judged stale and taken over is left in place.
  if (!owner || owner->pid != std::int64_t(pid_) || owner->token != token_) return;
  (void)fs_->unlink_at(dir_.get(), name_);
  (void)fs_->sync(dir_.get());
}

std::optional<LockOwner> parse_lock_owner(std::string_view raw) {
  // Example: " +42:ab:c\n" trims to "+42:ab:c", splits at the first colon, drops the plus sign and
  // gives pid 42 with token "ab:c".
  const std::string_view t = text::trim(raw);
  const std::size_t colon = t.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view digits = t.substr(0, colon);
  const std::string_view token = t.substr(colon + 1);
  if (token.empty()) return std::nullopt;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::int64_t pid = 0;
  const char* end = digits.data() + digits.size();
  auto [p, ec] = std::from_chars(digits.data(), end, pid);
  // Every digit must be consumed and the pid must be positive, so "0:x", "-3:x" and "4a:x" give
  // nothing.
  if (ec != std::errc() || p != end || pid <= 0) return std::nullopt;
  return LockOwner{pid, std::string(token)};
}

std::expected<std::string, ConfigFileError> canonical_config_path(os::FileSystem& fs, const std::string& path) {
  auto st = fs.stat(path);
  if (st) {
    // An existing path is resolved in full, links included.
    auto c = fs.canonical(path);
    if (!c) return io_fail(c.error());
    return *c;
  }
  // Any stat failure other than "not found" is reported rather than treated as absence.
  if (!st.error().not_found()) return io_fail(st.error());
  const auto name = path_file_name(path);
  if (!name) return Fail(ConfigFileError::of_text(fmt::format("{} has no file name", path)));
  const std::string parent = path_parent(path);
  std::string base;
  if (!parent.empty()) {
    // For a file that does not exist yet, its parent directories are created so the parent can be
    // resolved, and the file name is joined on unresolved.
    if (auto r = os::create_dirs(fs, parent, 0777, false); !r) return io_fail(r.error());
    auto c = fs.canonical(parent);
    if (!c) return io_fail(c.error());
    base = *c;
  } else {
    // A bare file name resolves against the current working directory.
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return io_fail(os::IoError::from_errno(errno));
    base = cwd;
  }
  return join(base, *name);
}

std::string config_lock_path(const std::string& canonical_path) {
  const std::string parent = path_parent(canonical_path);
  // Example: "/etc/app/c.toml" gives "/etc/app/c.toml.lock"; the lock's name uses the lossy UTF-8
  // form.
  return join(parent, file_name_lossy(canonical_path) + ".lock");
}

std::expected<ConfigLock, ConfigFileError> acquire_config_lock(os::FileSystem& fs, const std::string& lock_path) {
  const std::string dir = path_parent(lock_path);
  if (!dir.empty())
    if (auto r = os::create_dirs(fs, dir, 0777, false); !r) return io_fail(r.error());
  // The directory is opened here and passed on as a descriptor, so every later step works inside
  // that directory even if its path changes.
  auto held = fs.open(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY);
  if (!held) return io_fail(held.error());
  return acquire_config_lock_at(fs, held->get(), lock_path);
}

std::expected<ConfigLock, ConfigFileError> acquire_config_lock_at(os::FileSystem& fs, int dir, const std::string& lock_path) {
  const std::string lock = path_file_name(lock_path).value_or(std::string());
  const std::string lossy = file_name_lossy(lock_path);
  // Clears temporaries left by interrupted publishers before trying.
  sweep_temporaries(fs, dir, lossy);
  const std::string token = make_config_token();
  const auto pid = std::uint32_t(::getpid());
  const std::string content = fmt::format("{}:{}\n", pid, token);
  const std::string reclaim_name = lock + ".reclaim";
  int attempts = 0;
  bool last_permission = false;
  while (true) {
    // Attempts count only rounds that opened the reclaim file, so a failure to open it returns at
    // once rather than retrying.
    if (attempts >= kAttempts) return Fail(given_up(fs, dir, lock, lock_path, last_permission));
    auto published = publish(fs, dir, lock, lossy, content);
    if (published) {
      // The held descriptor belongs to the caller, so the lock keeps its own duplicate for
      // release.
      auto own = os::dup_cloexec(dir);
      if (!own) return io_fail(os::IoError::from_errno(own.error()));
      return ConfigLock(fs, std::move(*own), lock, lock_path, token, pid);
    }
    // An I/O failure other than contention ends acquisition at once.
    if (auto* e = std::get_if<os::IoError>(&published.error())) return io_fail(*e);
    last_permission = std::get<Contention>(published.error()) == Contention::Permission;

    // Never through a link: the reclaim file is created in the held directory or not at all.
    auto reclaim = fs.open_at(dir, reclaim_name, O_RDWR | O_CREAT | O_NOFOLLOW, 0666);
    if (!reclaim) return io_fail(reclaim.error());
    ++attempts;
    // The reclaim lock lets only one contender judge and remove a lock at a time. If another holds
    // it, this one closes the file, pauses and tries again.
    auto locked = fs.lock(reclaim->get());
    if (!locked) {
      if (locked.error().code != EWOULDBLOCK) return io_fail(locked.error());
      reclaim->reset();
      std::this_thread::sleep_for(kPause);
      continue;
    }
    // The lock is judged while the reclaim lock is held, so two contenders cannot both remove a
    // live holder's replacement.
    if (judged_stale(read_whole_at(fs, dir, lock), [&] { return fs.stat_at(dir, lock, 0); })) {
      auto removed = fs.unlink_at(dir, lock);
      if (removed) {
        if (auto r = fs.sync(dir); !r) return io_fail(r.error());
        // A successful removal skips the pause; the attempt still counts toward the limit of 100.
        continue;  // the reclaim file closes here, releasing its lock; try again at once
      }
      // If the lock vanished before the unlink, it is simply retried after the pause.
      if (!removed.error().not_found()) return io_fail(removed.error());
    }
    // Closing the reclaim file releases its lock before the pause, so other contenders can judge
    // meanwhile.
    reclaim->reset();
    std::this_thread::sleep_for(kPause);
  }
}

}  // namespace dorv_core::config
