/*
 * Reads a config file under a size cap and a UTF-8 check, translates old labels with
 * rewrite_tenacity_table and, when a rewrite directory is given, writes the translation back.
 * migrate takes the config lock inside the held directory, reads the file and translates it in
 * memory. It then reads again to catch a concurrent change, confirms the name still names the file
 * it read, and only then replaces the file through durable_replace_at. Each step that cannot go
 * ahead returns text in memory with a warning to the sink and leaves the file unchanged. Only a
 * failed first read returns an error.
 */
#include "dorv-core/src/config/label_migration.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "dorv-core/src/config/config_lock.hpp"
#include "dorv-core/src/config/config_replace.hpp"
#include "dorv-core/src/config/rewrite_target.hpp"
#include "dorv-core/src/config/tenacity_rewrite.hpp"
#include "platform/os/replace_judged.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_core::config {

namespace {

// 64 shifted left by 20, that is 64 MiB.
constexpr std::size_t kMaxConfigBytes = std::size_t(64) << 20;

// Process-wide, so only the first failed lock in the process adds its reason to a warning.
std::atomic<bool> lock_warning_issued{false};

std::string joined(const std::vector<std::string>& notes) {
  std::string out;
  for (const std::string& n : notes) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

// An empty sink drops the text. Callers here pass level 2 for warnings and 1 for the note of a
// completed migration.
void send(const WarningSink& sink, std::uint8_t level, std::string text) {
  if (sink) sink(ConfigWarning{std::move(text), level});
}

// Canonical path of a file that may not yet exist: the parent is resolved and the final name
// appended, so /etc/../tmp/new.toml gives /tmp/new.toml. A bare name resolves against ".", and a
// name that is missing or "." gives nothing.
std::optional<std::string> resolved(const std::string& path) {
  if (auto c = os::real_file_system().canonical(path)) return *c;
  const auto name = path_file_name(path);
  if (!name || *name == ".") return std::nullopt;
  std::string parent = path_parent(path);
  if (parent.empty()) parent = ".";
  auto c = os::real_file_system().canonical(parent);
  if (!c) return std::nullopt;
  return (*c == "/" ? "/" : *c + "/") + *name;
}

std::string in_memory_warning(const std::string& path, const std::string& notes) {
  return fmt::format("dorv: warning: config {} uses old psyche labels ({}); loading translated original text in memory, the file is unchanged",
                     path, notes);
}

}  // namespace

void reset_lock_warning_for_tests() { lock_warning_issued.store(false); }

// O_NONBLOCK keeps an open of a FIFO from hanging, and O_NOCTTY keeps a terminal from becoming the
// controlling one. read_config_fd then refuses anything that is not a regular file.
os::IoResult<std::string> read_config_source(os::FileSystem& fs, const std::string& path, int flags) {
  auto fd = fs.open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | flags);
  if (!fd) return std::unexpected(fd.error());
  return read_config_fd(fs, fd->get());
}

os::IoResult<std::string> read_config_fd(os::FileSystem& fs, int fd) {
  auto st = fs.fstat(fd);
  if (!st) return std::unexpected(st.error());
  if (S_ISDIR(st->st_mode)) return std::unexpected(os::IoError::from_errno(EISDIR));
  if (!S_ISREG(st->st_mode)) return std::unexpected(os::IoError::own("not a regular file"));
  std::string out;
  char buf[16384];
  while (true) {
    auto n = fs.read_at(fd, buf, sizeof buf, static_cast<off_t>(out.size()));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    // The check comes before the append, so a file of exactly 64 MiB reads in full, while one byte
    // more fails without being stored.
    if (out.size() + *n > kMaxConfigBytes)
      return std::unexpected(os::IoError::own(fmt::format("file is larger than {} bytes", kMaxConfigBytes)));
    out.append(buf, *n);
  }
  if (text::check_utf8(out)) return std::unexpected(os::IoError::own("stream did not contain valid UTF-8"));
  return out;
}

// Inside means equal to the directory, or continuing it with '/', so /cfg/a lies in /cfg but
// /cfg2/a does not. A root directory holds every path, and a side that cannot be resolved gives
// false.
bool lies_inside_config_dir(const std::string& path, const std::string& config_dir) {
  auto dir = os::real_file_system().canonical(config_dir);
  auto file = resolved(path);
  if (!dir || !file) return false;
  if (*dir == "/") return true;
  return file->starts_with(*dir) && (file->size() == dir->size() || (*file)[dir->size()] == '/');
}

namespace {

// Whether the target's name (not following a final link) names the file `file` holds.
bool names_held_file(os::FileSystem& fs, const RewriteTarget& target, int file) {
  auto named = fs.stat_at(target.dir.get(), target.name, AT_SYMLINK_NOFOLLOW);
  auto held = fs.fstat(file);
  return named && held && os::same_file(*named, *held);
}

// The driver. With `judged` (a descriptor, or -1 for none) every read is of that file.
std::expected<std::string, os::IoError> migrate(const std::string& path, int judged, const std::optional<std::string>& rewrite_dir,
                                                const WarningSink& sink, os::FileSystem& fs) {
  std::optional<ConfigLock> lock;
  std::optional<RewriteTarget> target;
  std::optional<std::string> lock_failure;
  // A missing file is only reported by the read; any other stat error still lets the rewrite steps
  // try.
  bool may_rewrite = rewrite_dir.has_value();
  if (may_rewrite) {
    auto st = fs.stat(path);
    if (!st && st.error().not_found()) may_rewrite = false;
  }
  if (may_rewrite) {
    // A file that resolves outside the directory is only read, as one the caller judged outside.
    auto c = canonical_config_path(fs, path);
    if (c) target = open_rewrite_target(fs, *c, *rewrite_dir);
    // Locking is tried when the target opened, and also when canonicalisation failed, so that
    // failure is reported as a lock failure. A file outside the directory skips the lock and is
    // only read.
    if (!c || target) {
      // The lock is taken in the held directory itself: nothing is made where its path may name
      // by now.
      auto locked = !c ? std::unexpected(c.error()) : acquire_config_lock_at(fs, target->dir.get(), config_lock_path(*c));
      if (locked) {
        lock.emplace(std::move(*locked));
        // Leftover replace temporaries are reclaimed only while the lock is held.
        reclaim_replace_temporaries(fs, *target);
      } else {
        target.reset();
        if (!lock_warning_issued.exchange(true))
          lock_failure = fmt::format("cannot lock config {} for migration: {}", path, locked.error().chain());
      }
    }
  }
  // Holding the lock, the file is read (twice) and replaced only through the held directory,
  // never through a final link; a judged file is read through its own descriptor. Otherwise the
  // file last read is held: the replacement is made only while the name still names it.
  std::optional<os::UniqueFd> last_read;
  // Reads go through the judged descriptor, else by path when no target is held, else through the
  // held directory with O_NOFOLLOW. That last descriptor is kept in last_read for the identity
  // check before writing.
  auto read = [&] {
    if (judged >= 0) return read_config_fd(fs, judged);
    if (!target) return read_config_source(fs, path);
    auto fd = fs.open_at(target->dir.get(), target->name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (!fd) return os::IoResult<std::string>(std::unexpected(fd.error()));
    last_read = std::move(*fd);
    return read_config_fd(fs, last_read->get());
  };

  auto first = read();
  if (!first) {
    if (lock_failure)
      send(sink, 2, fmt::format("dorv: warning: {}; could not read original text: {}; config changes from this command were not saved",
                                *lock_failure, first.error().text()));
    return std::unexpected(first.error());
  }
  // When rewrite_tenacity_table yields nothing, the text is returned as read; a lock failure is
  // still reported.
  auto rewrite = rewrite_tenacity_table(*first);
  if (!rewrite) {
    if (lock_failure)
      send(sink, 2, fmt::format("dorv: warning: {}; loaded original text in memory; config changes from this command were not saved",
                                *lock_failure));
    return std::move(*first);
  }
  const std::string notes = joined(rewrite->notes);
  // No lock means no write: no rewrite directory, a missing file, a file outside the directory, or
  // a failed lock.
  if (!lock) {
    std::string warning = in_memory_warning(path, notes);
    if (lock_failure) warning = fmt::format("{}; {}", warning, *lock_failure);
    send(sink, 2, std::move(warning));
    return std::move(rewrite->text);
  }
  // The second read goes by the same route. Any difference from the first means the file changed,
  // and the newest text, translated when possible, is returned with no write.
  auto second = read();
  if (!second) {
    send(sink, 2,
         fmt::format("dorv: warning: cannot re-read config {} before migration: {}; loading translated original text ({}), the file is unchanged",
                     path, second.error().text(), notes));
    return std::move(rewrite->text);
  }
  if (*second != *first) {
    std::string text = std::move(*second);
    std::string extra;
    if (auto latest = rewrite_tenacity_table(text)) {
      text = std::move(latest->text);
      extra = fmt::format(" ({})", joined(latest->notes));
    }
    send(sink, 2, fmt::format("dorv: warning: config {} changed during migration; loading latest text in memory{}, the file is unchanged", path,
                              extra));
    return text;
  }
  // A lock implies a target here, so with no judged descriptor last_read holds the one the second
  // read opened.
  const int held = judged >= 0 ? judged : last_read->get();
  // If the name now names another file, for example one swapped in after the read, the translation
  // stays in memory.
  if (!names_held_file(fs, *target, held)) {
    send(sink, 2, in_memory_warning(path, notes));
    return std::move(rewrite->text);
  }
  // durable_replace_at reports three outcomes: an error, false when it declined to replace, or
  // true when the file was replaced.
  auto replaced = durable_replace_at(fs, target->dir.get(), target->name, rewrite->text, held, target->canonical);
  if (!replaced) {
    send(sink, 2,
         fmt::format("dorv: warning: config {} uses old psyche labels ({}); loading translated original text, but migration write did not complete: {}",
                     path, notes, replaced.error().chain()));
  } else if (!*replaced) {
    // The name names another file by now, or the file system cannot exchange two names.
    send(sink, 2, in_memory_warning(path, notes));
  } else {
    send(sink, 1, fmt::format("dorv: migrated config {}: {}; loaded translated original text", path, notes));
  }
  // Once the reads agree, the translated text is returned whether or not the write landed, so the
  // loaded config never depends on the write.
  return std::move(rewrite->text);
}

}  // namespace

std::expected<std::string, os::IoError> migrate_config_text(const std::string& path, const std::optional<std::string>& rewrite_dir,
                                                            const WarningSink& sink, os::FileSystem& fs) {
  // -1 marks no judged descriptor: reads go by path or through the held directory.
  return migrate(path, -1, rewrite_dir, sink, fs);
}

std::expected<std::string, os::IoError> migrate_judged_config_text(const std::string& path, int file,
                                                                   const std::optional<std::string>& rewrite_dir,
                                                                   const WarningSink& sink, os::FileSystem& fs) {
  // Every read uses the caller's descriptor, and the replacement is made only while the name still
  // names that file.
  return migrate(path, file, rewrite_dir, sink, fs);
}

}  // namespace dorv_core::config
