/*
 * Keeps one writer per run and guards the run's head file. lock_run takes the run's file lock
 * under D/locks without waiting. It then calls check_writer, which confirms the calling process,
 * the store directory and the head file's identifier against the expected one; only after that are
 * dead writers' temporary files removed. commit_head runs the same check with the previous head,
 * then durably replaces the head file with the next identifier and a line feed. Stores without a
 * directory skip every file step and keep only the process check.
 */
#include "agent-harness/src/store/writer_lock.hpp"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "agent-harness/src/store/store_files.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/white_space.hpp"

namespace agent_harness::store {

namespace {

constexpr const char* kForeign = "session belongs to another process or store; open a fresh session";

std::string run_file(const std::string& dir, const char* sub, const Cid& run) {
  return (std::filesystem::path(dir) / sub / run.to_string()).string();
}

// Equal as bytes, or as paths component by component.
bool same_dir(const std::string& a, const std::string& b) {
  if (a == b) return true;
  auto parts = [](const std::string& s) {
    std::vector<std::string> out;
    std::filesystem::path p(s);
    bool first = true;
    for (const auto& c : p) {
      std::string t = c.string();
      if (t.empty() || (t == "." && !first)) continue;
      if (t == "/" && !first) continue;
      out.push_back(t);
      first = false;
    }
    return out;
  };
  return parts(a) == parts(b);
}

std::string text_or_absent(const std::optional<Cid>& c) { return c ? c->to_string() : "<absent>"; }

}  // namespace

std::string head_path(const std::string& dir, const Cid& run) { return run_file(dir, "heads", run); }

HarnessResult<void> check_writer(const FrameStore& store, const WriterLock& lock, const std::optional<Cid>& expected) {
  // The pid is compared first, so a forked child holding a moved or copied lock is refused before
  // any file is read.
  if (lock.pid_ != ::getpid()) return std::unexpected(HarnessError::conflict(kForeign));
  const auto& dir = store.directory();
  // Neither side has a directory (an in-memory store), so there is no head file to compare.
  if (!dir && !lock.dir_) return {};
  if (!dir || !lock.dir_ || !same_dir(*dir, *lock.dir_)) return std::unexpected(HarnessError::conflict(kForeign));

  std::optional<Cid> current;
  // A head file holds one identifier and a line feed; the 256-byte bound makes a longer file fail
  // as a storage error instead of being read whole.
  auto bytes = read_limited(head_path(*dir, lock.run_), 256, store.file_system());
  if (!bytes) {
    if (!bytes.error().not_found()) return std::unexpected(HarnessError::storage(bytes.error().text()));
    // No head file and no expected head is a fresh run; no head file while a head is expected
    // falls through to the conflict below.
    if (!expected) return {};
  } else {
    if (auto bad = text::check_utf8(*bytes); bad) return std::unexpected(HarnessError::integrity(bad->text()));
    // Surrounding white space is trimmed, so a head with stray spaces or extra line feeds still
    // parses.
    auto parsed = content_codec::parse_dag_cbor_cid(text::trim(*bytes));
    if (!parsed) return std::unexpected(HarnessError::integrity(parsed.error().text()));
    current = *parsed;
  }
  // A head present but not expected, expected but absent, or different: each is a conflict naming
  // both sides, with <absent> for a missing one.
  if (!expected || !current || *current != *expected)
    return std::unexpected(HarnessError::conflict(
        fmt::format("run {} expected head {}, current head {}; resume the current locator or create a new run explicitly",
                    lock.run_.to_string(), text_or_absent(expected), text_or_absent(current))));
  return {};
}

HarnessResult<WriterLock> lock_run(const FrameStore& store, const Cid& run, const std::optional<Cid>& expected) {
  const auto& dir = store.directory();
  if (!dir) {
    WriterLock lock(std::nullopt, run, os::FileLock(), ::getpid());
    if (auto r = check_writer(store, lock, expected); !r) return std::unexpected(r.error());
    return lock;
  }
  os::FileSystem& fs = store.file_system();
  const std::string locks = (std::filesystem::path(*dir) / "locks").string();
  if (auto r = create_dir_all(fs, locks); !r) return std::unexpected(HarnessError::storage(r.error().text()));
  auto file = os::FileLock::acquire(fs, run_file(*dir, "locks", run), 0666);
  if (!file) {
    const os::IoError& e = file.error().error;
    if (!file.error().locking) return std::unexpected(HarnessError::storage(e.text()));
    // Since the lock is taken without waiting, EWOULDBLOCK means another holder has the run; other
    // locking errors are storage errors.
    if (e.code == EWOULDBLOCK)
      return std::unexpected(HarnessError::conflict(
          fmt::format("run {}: already has a writer; release its session before resuming", run.to_string())));
    return std::unexpected(HarnessError::storage(fmt::format("cannot lock run {}: {}", run.to_string(), e.text())));
  }
  WriterLock lock(*dir, run, std::move(*file), ::getpid());
  if (auto r = check_writer(store, lock, expected); !r) return std::unexpected(r.error());  // lock released
  // Holding the run, the writer clears what killed writers left half-written; a temporary file
  // still locked by a live writer (of any run) is left alone.
  reclaim_temporaries(fs, *dir);
  reclaim_temporaries(fs, (std::filesystem::path(*dir) / "heads").string());
  return lock;
}

HarnessResult<void> commit_head(const FrameStore& store, const WriterLock& lock, const std::optional<Cid>& previous,
                                const Cid& next) {
  if (auto r = check_writer(store, lock, previous); !r) return r;
  const auto& dir = store.directory();
  if (!dir) return {};
  const std::string heads = (std::filesystem::path(*dir) / "heads").string();
  // The replacement happens only after the previous head was confirmed under the held lock, so a
  // writer with a stale previous head cannot overwrite a newer head.
  return durable_replace(store.file_system(), heads, head_path(*dir, lock.run()), next.to_string() + "\n");
}

}  // namespace agent_harness::store
