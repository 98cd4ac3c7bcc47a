#include "agent-harness/src/store/store_files.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "platform/os/error_text.hpp"

namespace agent_harness::store {

namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

IoError os_error(int code) { return IoError{code, os::error_text(code)}; }
IoError own_error(std::string text) { return IoError{0, std::move(text)}; }

std::string limit_text(std::uint64_t limit) { return fmt::format("record bytes exceed limit {}", limit); }

std::expected<void, IoError> fsync_fd(int fd) {
  while (::fsync(fd) != 0)
    if (errno != EINTR) return std::unexpected(os_error(errno));
  return {};
}

std::expected<void, IoError> fsync_dir(const std::string& dir) {
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd < 0) return std::unexpected(os_error(errno));
  return fsync_fd(d.fd);
}

std::expected<void, IoError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (n == 0) return std::unexpected(own_error("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// A new temporary file in `dir`, created exclusively with mode 0600; its path in `path`.
std::expected<int, IoError> create_temp(const std::string& dir, std::string& path) {
  for (int attempt = 0; attempt < 65536; ++attempt) {
    path = (std::filesystem::path(dir) / temp_name()).string();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return std::unexpected(os_error(errno));
  }
  return std::unexpected(own_error("too many temporary files exist"));
}

// A temporary file in `dir` holding `bytes`, flushed to disk; removed again unless disarmed.
class TempFile {
 public:
  std::expected<void, IoError> write(const std::string& dir, std::string_view bytes) {
    auto fd = create_temp(dir, path_);
    if (!fd) return std::unexpected(fd.error());
    armed_ = true;
    Fd file(*fd);
    if (auto r = write_all(file.fd, bytes); !r) return r;
    return fsync_fd(file.fd);
  }
  const std::string& path() const { return path_; }
  bool created() const { return armed_; }
  void disarm() { armed_ = false; }
  ~TempFile() {
    if (armed_) ::unlink(path_.c_str());
  }

 private:
  std::string path_;
  bool armed_ = false;
};

std::atomic<bool> renameat2_unsupported{false};

// Moves `from` to `to` without ever replacing `to`.
std::expected<void, IoError> rename_noreplace(const std::string& from, const std::string& to) {
  if (!renameat2_unsupported.load()) {
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int e = errno;
    if (e == ENOSYS) renameat2_unsupported.store(true);
    if (e != ENOSYS && e != EINVAL) return std::unexpected(os_error(e));
  }
  if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(os_error(errno));
  ::unlink(from.c_str());
  return {};
}

}  // namespace

bool IoError::not_found() const { return code == ENOENT; }

std::string temp_name() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, 61);
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) name += kAlphabet[pick(rng)];
  return name;
}

std::expected<std::string, IoError> read_limited(const std::string& path, std::uint64_t limit) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(os_error(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(own_error("record is not a regular file"));
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return std::unexpected(os_error(errno));
  if (::fstat(f.fd, &st) != 0) return std::unexpected(os_error(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(own_error("record is not a regular file"));
  if (static_cast<std::uint64_t>(st.st_size) > limit) return std::unexpected(own_error(limit_text(limit)));
  const std::uint64_t cap = limit == UINT64_MAX ? limit : limit + 1;
  std::string out;
  out.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t used = 0;
  while (used < cap) {
    if (used == out.size()) out.resize(std::min<std::uint64_t>(cap, out.size() * 2 + 4096));
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - used, cap - used));
    ssize_t n = ::read(f.fd, out.data() + used, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > limit) return std::unexpected(own_error(limit_text(limit)));
  out.resize(used);
  return out;
}

std::expected<void, IoError> create_dir_all(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(os_error(ec.value()));
  return {};
}

HarnessResult<void> write_once(const std::string& target, std::string_view bytes, std::uint64_t limit) {
  const std::filesystem::path tp(target);
  if (!tp.has_parent_path()) return std::unexpected(HarnessError::storage("store has no parent"));
  const std::string parent = tp.parent_path().string();
  auto fail = [&](const IoError& e) {
    return std::unexpected(HarnessError::storage(fmt::format("{}: {}", target, e.text)));
  };
  // Compares an existing target with `bytes`; `differs` names the refusal.
  auto compare_existing = [&](const char* differs) -> std::expected<void, IoError> {
    auto held = read_limited(target, limit);
    if (!held) return std::unexpected(held.error());
    if (*held != bytes) return std::unexpected(own_error(differs));
    return {};
  };

  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (auto r = compare_existing("occupied content address contains different bytes"); !r) return fail(r.error());
    return {};
  }

  TempFile tmp;
  if (auto r = tmp.write(parent, bytes); !r) return fail(r.error());
  if (auto r = rename_noreplace(tmp.path(), target); !r) {
    if (r.error().code != EEXIST) return fail(r.error());
    if (auto c = compare_existing("content address collision"); !c) return fail(c.error());
  } else {
    tmp.disarm();  // the temporary name is gone (renamed, or linked and removed)
  }
  if (auto r = fsync_dir(parent); !r) return fail(r.error());
  return {};
}

HarnessResult<void> durable_replace(const std::string& dir, const std::string& target, std::string_view bytes) {
  auto fail = [](const IoError& e) { return std::unexpected(HarnessError::storage(e.text)); };
  if (auto r = create_dir_all(dir); !r) return fail(r.error());
  if (auto r = fsync_dir(dir); !r) return fail(r.error());
  TempFile tmp;
  if (auto r = tmp.write(dir, bytes); !r) {
    if (tmp.created()) return fail(r.error());
    std::string abs = std::filesystem::absolute(tmp.path()).string();
    return std::unexpected(HarnessError::storage(fmt::format("{} at path \"{}\"", r.error().text, abs)));
  }
  if (::rename(tmp.path().c_str(), target.c_str()) != 0) return fail(os_error(errno));
  tmp.disarm();
  if (auto r = fsync_dir(dir); !r) return fail(r.error());
  return {};
}

}  // namespace agent_harness::store
