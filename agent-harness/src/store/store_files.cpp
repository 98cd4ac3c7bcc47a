/*
 * Reads and writes the store's files through an os::FileSystem, so a test double can fail or count
 * each call. It covers three jobs: bounded reads of regular files, write-once publication of
 * content-addressed records, and durable replacement of a file in a directory. Low-level failures
 * come back as IoError. The two writers wrap them as HarnessError::storage text.
 */
#include "agent-harness/src/store/store_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "platform/os/directories.hpp"
#include "platform/os/durable_replace.hpp"
#include "platform/os/temp_file.hpp"
#include "platform/os/write_once.hpp"

namespace agent_harness::store {

namespace {

constexpr const char* kNotRegular = "record is not a regular file";

std::string limit_text(std::uint64_t limit) { return fmt::format("record bytes exceed limit {}", limit); }

}  // namespace

std::expected<std::string, IoError> read_limited(const std::string& path, std::uint64_t limit, os::FileSystem& fs) {
  auto named = fs.stat(path);
  if (!named) return std::unexpected(named.error());
  // Checking the name first turns away directories and special files before any open is tried.
  if (!S_ISREG(named->st_mode)) return std::unexpected(IoError::own(kNotRegular));
  // Whatever the name holds by now is opened without waiting (a FIFO put in its place cannot
  // block the open) and judged by its descriptor.
  auto f = fs.open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!f) return std::unexpected(f.error());
  auto st = fs.fstat(f->get());
  if (!st) return std::unexpected(st.error());
  if (!S_ISREG(st->st_mode)) return std::unexpected(IoError::own(kNotRegular));
  if (static_cast<std::uint64_t>(st->st_size) > limit) return std::unexpected(IoError::own(limit_text(limit)));
  // Reading one byte past the limit is how a file that grew after fstat is caught. UINT64_MAX has
  // no room for that extra byte.
  const std::uint64_t cap = limit == UINT64_MAX ? limit : limit + 1;
  std::string out;
  // With limit 10 and a 4-byte file that has grown to 20 bytes, the buffer starts at 5 bytes and
  // fills. It then grows to min(11, 4106) = 11, the loop stops at 11 bytes, and the check below
  // fails.
  out.resize(static_cast<std::size_t>(st->st_size) + 1);
  std::size_t used = 0;
  while (used < cap) {
    if (used == out.size()) out.resize(std::min<std::uint64_t>(cap, out.size() * 2 + 4096));
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - used, cap - used));
    auto n = fs.read(f->get(), out.data() + used, want);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    used += *n;
  }
  // This is only reached when the file grew past the limit after its size was checked.
  if (used > limit) return std::unexpected(IoError::own(limit_text(limit)));
  out.resize(used);
  return out;
}

std::expected<void, IoError> create_dir_all(os::FileSystem& fs, const std::string& dir) {
  return os::create_dirs(fs, dir, 0777, /*durable=*/true);
}

void reclaim_temporaries(os::FileSystem& fs, const std::string& dir) { os::reclaim_temporaries(fs, dir, ".tmp"); }

HarnessResult<void> write_once(os::FileSystem& fs, const std::string& target, std::string_view bytes,
                               std::uint64_t limit) {
  const std::filesystem::path tp(target);
  // The parent directory is needed because it is flushed after the write, so the new name
  // survives.
  if (!tp.has_parent_path()) return std::unexpected(HarnessError::storage("store has no parent"));
  const std::string parent = tp.parent_path().string();
  auto fail = [&](const IoError& e) {
    return std::unexpected(HarnessError::storage(fmt::format("{}: {}", target, e.text())));
  };
  // Compares an existing target with `bytes`; `differs` names the refusal.
  auto compare_existing = [&](const char* differs) -> std::expected<void, IoError> {
    auto held = read_limited(target, limit, fs);
    if (!held) return std::unexpected(held.error());
    if (*held != bytes) return std::unexpected(IoError::own(differs));
    return {};
  };

  // An existing target is only compared with `bytes`, never rewritten, and its parent is not
  // flushed again.
  if (fs.stat(target)) {
    if (auto r = compare_existing("occupied content address contains different bytes"); !r) return fail(r.error());
    return {};
  }
  if (auto r = os::write_new_file(fs, parent, target, bytes, 0600); !r) {
    if (r.error().code != EEXIST) return fail(r.error());
    // Another writer won the race: its file must hold the same bytes.
    if (auto c = compare_existing("content address collision"); !c) return fail(c.error());
  }
  // This flush runs both after our own write and after losing the race to another writer.
  if (auto r = os::sync_dir(fs, parent); !r) return fail(r.error());
  return {};
}

HarnessResult<void> durable_replace(os::FileSystem& fs, const std::string& dir, const std::string& target,
                                    std::string_view bytes) {
  auto fail = [](const IoError& e) { return std::unexpected(HarnessError::storage(e.text())); };
  if (auto r = create_dir_all(fs, dir); !r) return fail(r.error());
  if (auto r = os::sync_dir(fs, dir); !r) return fail(r.error());
  auto replaced = os::durable_replace(fs, target, bytes, os::ReplaceOptions{.mode = 0600});
  if (!replaced) {
    const os::ReplaceError& e = replaced.error();
    if (e.step != os::ReplaceError::Step::Temporary) return fail(e.error);
    // Only a failure while making the temporary file names it. The path is made absolute, so the
    // error text shows the full temporary path inside the directory.
    std::string abs = std::filesystem::absolute(e.temp_path).string();
    return std::unexpected(HarnessError::storage(fmt::format("{} at path \"{}\"", e.error.text(), abs)));
  }
  return {};
}

}  // namespace agent_harness::store
