/*
 * Exercises the writer lock on real temporary directories: a second lock on a held run is refused,
 * and a commit leaves an owner-only head file with no temporary beside it. It also checks which
 * head file contents are accepted or refused, the reclaiming of dead writers' temporaries, the
 * fork rule and in-memory stores. Each test opens a FrameStore on an os::TempDir and names runs
 * and heads by identifiers of short strings.
 */
#include "agent-harness/src/store/writer_lock.hpp"

#include <gtest/gtest.h>

#include "platform/os/temp_dir.hpp"
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace agent_harness::store {
namespace {

namespace fs = std::filesystem;


// Two identifier kinds for the same text: cid_of makes a raw identifier, rec a DAG-CBOR one; the
// head check accepts only the second.
Cid cid_of(std::string_view s) { return content_codec::raw_cid(content_codec::as_bytes(s)); }
Cid rec(std::string_view s) { return content_codec::dag_cbor_cid_unchecked(content_codec::as_bytes(s)); }
// Reads the file whole as bytes, so a head's trailing line feed is compared too.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(WriterLock, OneWriterPerRun) {
  os::TempDir d("dorv-lock");
  auto store = *FrameStore::open(d.path().string(), 1 << 20);
  Cid run = rec("run"), head = rec("head");
  auto lock = lock_run(store, run, std::nullopt);
  ASSERT_TRUE(lock);
  auto second = lock_run(store, run, std::nullopt);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().display(),
            "run writer conflict: run " + run.to_string() + ": already has a writer; release its session before resuming");

  // The first commit expects no head, which matches the absent head file.
  ASSERT_TRUE(commit_head(store, *lock, std::nullopt, head));
  const fs::path head_file = d.path() / "heads" / run.to_string();
  EXPECT_EQ(slurp(head_file), head.to_string() + "\n");
  for (auto& e : fs::directory_iterator(d.path() / "heads")) EXPECT_FALSE(e.path().filename().string().starts_with(".tmp"));
  // Exactly owner read and write must be set on the head file, with no group or other bits.
  EXPECT_EQ(fs::status(head_file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Dropping the lock frees the run; the head must then be expected.
  lock = std::unexpected(HarnessError::storage(""));
  // With nothing expected, the new lock fails on the head mismatch and not on the lock, which
  // shows the dropped lock was released.
  EXPECT_EQ(lock_run(store, run, std::nullopt).error().display(),
            "run writer conflict: run " + run.to_string() + " expected head <absent>, current head " +
                head.to_string() + "; resume the current locator or create a new run explicitly");
  EXPECT_TRUE(lock_run(store, run, head));
}

// A writer killed mid-write leaves a temporary file beside a record or material file (the store
// directory) or beside a head (heads/); taking any run removes every such file whose writer is
// gone, and nothing else.
TEST(WriterLock, TakingARunReclaimsDeadWritersTemporaries) {
  os::TempDir d("dorv-lock");
  auto store = *FrameStore::open(d.path().string(), 1 << 20);
  ASSERT_TRUE(store.put_record(content_codec::as_bytes("x"), rec("x")));
  ASSERT_TRUE(store.put_source(content_codec::as_bytes("material")));
  fs::create_directories(d.path() / "heads");
  fs::create_directories(d.path() / "locks");
  // Only names beginning with .tmp in the store directory and in heads/ count as temporaries;
  // locks/ is not swept and x.tmpAbC123 does not begin with .tmp, so those stay.
  const std::vector<fs::path> dead = {d.path() / ".tmpAbC123", d.path() / "heads" / ".tmpZz0099"};
  const std::vector<fs::path> kept = {d.path() / ".tmpLiVe01", d.path() / "heads" / ".tmpLiVe02",
                                      d.path() / "locks" / ".tmpNoTmP1", d.path() / "x.tmpAbC123"};
  for (const auto& p : dead) std::ofstream(p) << "half written";
  for (const auto& p : kept) std::ofstream(p) << "someone else's";
  std::vector<os::UniqueFd> live;
  // The first two kept files get an exclusive flock that stays open through the test, which is
  // what marks a temporary as still in use.
  for (int i = 0; i < 2; ++i) {
    live.emplace_back(::open(kept[i].c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_EQ(::flock(live.back().get(), LOCK_EX | LOCK_NB), 0);  // their writers are alive
  }
  auto lock = lock_run(store, rec("run"), std::nullopt);
  ASSERT_TRUE(lock);
  for (const auto& p : dead) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
  // Real record and material files survive the sweep.
  EXPECT_TRUE(fs::exists(d.path() / (rec("x").to_string() + ".cbor")));
  EXPECT_TRUE(fs::exists(d.path() / cid_of("material").to_string()));
}

TEST(WriterLock, HeadFileChecks) {
  os::TempDir d("dorv-lock");
  auto store = *FrameStore::open(d.path().string(), 1 << 20);
  Cid run = rec("run"), head = rec("head"), other = rec("other");
  auto lock = *lock_run(store, run, std::nullopt);
  ASSERT_TRUE(commit_head(store, lock, std::nullopt, head));
  const fs::path head_file = d.path() / "heads" / run.to_string();
  auto write = [&](std::string_view s) { std::ofstream(head_file, std::ios::binary | std::ios::trunc) << s; };

  // Tabs, spaces and extra line feeds around the identifier are trimmed, so this still matches.
  write(" \t" + head.to_string() + "\n\n  ");
  EXPECT_TRUE(check_writer(store, lock, head));
  write(other.to_string() + "\n");
  EXPECT_EQ(check_writer(store, lock, head).error().display(),
            "run writer conflict: run " + run.to_string() + " expected head " + head.to_string() + ", current head " +
                other.to_string() + "; resume the current locator or create a new run explicitly");
  // A commit whose previous head no longer matches is refused before anything is written.
  EXPECT_FALSE(commit_head(store, lock, head, rec("next")));
  // 257 bytes is one past the 256-byte read limit.
  write(std::string(257, ' '));
  EXPECT_EQ(check_writer(store, lock, head).error().display(), "frame storage: record bytes exceed limit 256");
  write("\xff");
  EXPECT_EQ(check_writer(store, lock, head).error().display(),
            "frame integrity: invalid utf-8 sequence of 1 bytes from index 0");
  // A raw-codec identifier is not a DAG-CBOR identifier, so the head is refused as Integrity.
  write(cid_of("raw").to_string());
  EXPECT_EQ(check_writer(store, lock, head).error().kind, ErrorKind::Integrity);
  fs::remove(head_file);
  // The file is gone while a head is expected, so the conflict names the current head <absent>.
  EXPECT_NE(check_writer(store, lock, head).error().display().find("current head <absent>"), std::string::npos);
}

TEST(WriterLock, ForkedChildNeitherWritesNorReleases) {
  os::TempDir d("dorv-lock");
  auto store = *FrameStore::open(d.path().string(), 1 << 20);
  Cid run = rec("run");
  auto lock = *lock_run(store, run, std::nullopt);
  pid_t child = ::fork();
  // The child's lock carries the parent's pid, so both checks fail with the foreign text, and
  // dropping the child's copy must not release the parent's lock.
  if (child == 0) {
    bool refused = !check_writer(store, lock, std::nullopt) &&
                   check_writer(store, lock, std::nullopt).error().message ==
                       "session belongs to another process or store; open a fresh session";
    { WriterLock dropped = std::move(lock); }
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The parent still holds the run after the child dropped its copy.
  EXPECT_FALSE(lock_run(store, run, std::nullopt));  // still held by this process
}

TEST(WriterLock, InMemoryChecksOnlyTheProcess) {
  auto store = FrameStore::in_memory(64);
  auto lock = lock_run(store, rec("run"), std::nullopt);
  ASSERT_TRUE(lock);
  EXPECT_TRUE(commit_head(store, *lock, std::nullopt, rec("h")));
  // Without a directory, any expected head passes: only the pid is compared.
  EXPECT_TRUE(check_writer(store, *lock, rec("anything")));
}

}  // namespace
}  // namespace agent_harness::store
