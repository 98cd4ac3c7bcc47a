// The configuration lock and the durable replacement of configuration files, against the real
// file system and against single failing calls.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "dorv-core/src/config/config_lock.hpp"
#include "dorv-core/src/config/config_replace.hpp"
#include "dorv-core/src/config/config_token.hpp"
#include "platform/os/fault_file_system.hpp"
#include "platform/os/temp_dir.hpp"

namespace dorv_core::config {
namespace {

namespace fs = std::filesystem;
using Call = os::FileSystem::Call;

// A missing or unreadable file reads as an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Creates the file or truncates it, so each call leaves exactly `bytes`.
void put(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Sets a file's modification time `seconds` into the past.
void age(const fs::path& p, double seconds) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // A negative `seconds` moves the time into the future, as the last Staleness row needs; 0.1 s
  // becomes 100000000 ns here.
  const auto then = std::chrono::duration_cast<std::chrono::nanoseconds>(now) - std::chrono::nanoseconds(std::int64_t(seconds * 1e9));
  struct timespec times[2];
  // Access and modification times get the same split: whole seconds by dividing by 1e9, and the
  // remainder as nanoseconds.
  times[0].tv_sec = times[1].tv_sec = then.count() / 1000000000;
  times[0].tv_nsec = times[1].tv_nsec = then.count() % 1000000000;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Sorted, so that directory listings compare equal to literal vectors whatever order the directory
// yields.
std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A process id that belonged to a process that has ended.
pid_t dead_pid() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child is reaped before its id is returned, because an unreaped child would still exist for
  // signal 0; the id stays free only until the system reuses it.
  return child;
}

TEST(ConfigLock, LockOwnerTexts) {
  struct Row {
    const char* text;
    std::optional<LockOwner> owner;
  };
  // The token must be non-empty and keeps every ':' after the first. The pid must be above 0, and
  // a leading '+' is allowed. A pid that overflows 64 bits is refused. White space is trimmed,
  // including Unicode no-break and em spaces.
  const Row rows[] = {
      {"123:", std::nullopt},          {"0:abc", std::nullopt},   {"-5:abc", std::nullopt},
      {" 123:abc:def \n", LockOwner{123, "abc:def"}}, {"+7:t", LockOwner{7, "t"}}, {"7", std::nullopt},
      {"x:t", std::nullopt},           {":t", std::nullopt},      {"99999999999999999999:t", std::nullopt},
      {"\u00a012:t\u2003", LockOwner{12, "t"}},       {"", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(parse_lock_owner(r.text), r.owner) << r.text;
}

// The lock lives in "sub", which does not exist yet, so acquisition must create the directory.
// Afterwards the lock file is its only entry, because no temporary is left behind.
TEST(ConfigLock, AcquiredAtOnceAndReleasedOnlyByItsHolder) {
  os::TempDir d("dorv-cfglock");
  const std::string lock_path = (d.path() / "sub" / "config.toml.lock").string();
  {
    auto lock = acquire_config_lock(os::real_file_system(), lock_path);
    ASSERT_TRUE(lock.has_value()) << lock.error().chain();
    EXPECT_EQ(names(d.path() / "sub"), std::vector<std::string>{"config.toml.lock"});
    EXPECT_EQ(slurp(lock_path), fmt::format("{}:{}\n", ::getpid(), lock->token()));
    EXPECT_EQ(lock->pid(), std::uint32_t(::getpid()));
    EXPECT_TRUE(lock->token().starts_with(fmt::format("{}-", ::getpid())));
    lock->release();
    EXPECT_FALSE(fs::exists(lock_path));
    lock->release();  // nothing left to remove
  }
  // A holder whose lock was reclaimed and taken by another leaves the new lock file alone.
  auto first = acquire_config_lock(os::real_file_system(), lock_path);
  ASSERT_TRUE(first.has_value());
  // Same pid, different token: release compares both, so it must leave this file in place.
  put(lock_path, fmt::format("{}:someone-else\n", ::getpid()));
  first->release();
  EXPECT_EQ(slurp(lock_path), fmt::format("{}:someone-else\n", ::getpid()));
}

TEST(ConfigLock, DeadHolderReclaimedAtOnceLiveHolderGivesUp) {
  os::TempDir d("dorv-cfglock");
  const std::string lock_path = (d.path() / "c.toml.lock").string();
  put(lock_path, fmt::format("{}:gone\n", dead_pid()));
  {
    // One contention reclaims it and the next publication, at once, takes the lock.
    os::FaultFileSystem files(d.path().string());
    auto lock = acquire_config_lock(files, lock_path);
    ASSERT_TRUE(lock.has_value()) << lock.error().chain();
    // The first link fails because the dead holder's file exists. One reclaim under the advisory
    // lock removes it, and the second link publishes the new lock.
    EXPECT_EQ(files.calls(Call::Link), 2u);
    EXPECT_EQ(files.calls(Call::Lock), 1u);
    EXPECT_TRUE(fs::exists(lock_path + ".reclaim"));
  }
  put(lock_path, "2147483648:x\n");  // no process can have this id
  // The returned lock is a temporary, so it is released at the end of this statement, and the next
  // line's file is written into a free place.
  EXPECT_TRUE(acquire_config_lock(os::real_file_system(), lock_path).has_value());

  // This very process holds it: the lock is not re-entrant.
  put(lock_path, fmt::format("{}:mine\n", ::getpid()));
  const auto waited = std::chrono::steady_clock::now();
  auto refused = acquire_config_lock(os::real_file_system(), lock_path);
  const auto took = std::chrono::steady_clock::now() - waited;
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().chain(),
            fmt::format("could not acquire {} — another live process appears to be writing it; try again (held by pid {})", lock_path,
                        ::getpid()));
  // 100 attempts with 20 ms between them sleep at least 99 × 20 = 1980 ms, hence the lower bound.
  // The process's own pid is alive, so it is never reclaimed.
  EXPECT_GT(took, std::chrono::milliseconds(1900));
  EXPECT_LT(took, std::chrono::milliseconds(15000));
  // A contender that gives up leaves the live holder's file untouched.
  EXPECT_EQ(slurp(lock_path), fmt::format("{}:mine\n", ::getpid()));
}

TEST(ConfigLock, AWaitingContenderGetsTheLockOnceReleased) {
  os::TempDir d("dorv-cfglock");
  const std::string lock_path = (d.path() / "c.toml.lock").string();
  auto held = acquire_config_lock(os::real_file_system(), lock_path);
  ASSERT_TRUE(held.has_value());
  // The release comes after 200 ms, well within the roughly two seconds a contender keeps
  // retrying.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    held->release();
  });
  auto waited = acquire_config_lock(os::real_file_system(), lock_path);
  releaser.join();
  ASSERT_TRUE(waited.has_value()) << waited.error().chain();
  // Tokens differ within one process, which is what tells the two holders apart. `held` still
  // answers after its release.
  EXPECT_NE(waited->token(), held->token());
  EXPECT_EQ(slurp(lock_path), fmt::format("{}:{}\n", ::getpid(), waited->token()));
}

TEST(ConfigLock, Staleness) {
  os::TempDir d("dorv-cfglock");
  const std::string lock_path = (d.path() / "c.toml.lock").string();
  auto& real = os::real_file_system();
  struct Row {
    std::string content;
    double age_seconds;
    bool stale;
  };
  // Empty content is judged by the 200 ms rule (1 s is stale, 0.1 s is not). Unparsable content,
  // including invalid UTF-8, is judged by the 30 s rule. A parsable holder is judged only by
  // whether its process lives, whatever the file's age.
  const Row rows[] = {
      {"", 1, true},       {"", 0, false},           {"", 0.1, false},    {"garbage", 31, true},
      {"garbage", 5, false}, {"\xff\xfe", 31, true}, {"\xff\xfe", 5, false},
      {fmt::format("{}:t", ::getpid()), 100, false},  {fmt::format("{}:t", dead_pid()), 0, true},
      {"1:init", 0, false},  // another user's process: alive
      {"", -100, false},     // a time in the future
  };
  for (const Row& r : rows) {
    put(lock_path, r.content);
    age(lock_path, r.age_seconds);
    EXPECT_EQ(lock_holder_is_stale(real, lock_path), r.stale) << r.content << " " << r.age_seconds;
  }
  fs::remove(lock_path);
  // A missing lock file cannot be read, so it is not stale.
  EXPECT_FALSE(lock_holder_is_stale(real, lock_path));
  // Hostile lock files are judged at once: never read from a FIFO or a device.
  ASSERT_EQ(::mkfifo(lock_path.c_str(), 0600), 0);
  // The read opens without blocking and refuses non-regular files, so a FIFO returns at once
  // instead of waiting for a writer.
  EXPECT_FALSE(lock_holder_is_stale(real, lock_path));
  fs::remove(lock_path);
  fs::create_symlink("/dev/zero", lock_path);
  // The link is followed to a device, which is refused rather than read from.
  EXPECT_FALSE(lock_holder_is_stale(real, lock_path));
  EXPECT_FALSE(read_whole(real, lock_path).has_value());
}

TEST(ConfigLock, TokensDiffer) {
  const std::string a = make_config_token();
  const std::string b = make_config_token();
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with(fmt::format("{}-", ::getpid())));
  // Exactly two hyphens: the pid prefix plus two further hyphen-separated parts.
  EXPECT_EQ(std::count(a.begin(), a.end(), '-'), 2);
}

TEST(ConfigLock, LeftoverTemporariesSweptAfterTwoSeconds) {
  os::TempDir d("dorv-cfglock");
  const fs::path lock_path = d.path() / "c.toml.lock";
  put(d.path() / "c.toml.lock.old.tmp", "1");
  age(d.path() / "c.toml.lock.old.tmp", 3);
  put(d.path() / "c.toml.lock.new.tmp", "1");
  age(d.path() / "c.toml.lock.new.tmp", 1);
  put(d.path() / "other.old.tmp", "1");
  age(d.path() / "other.old.tmp", 3);
  auto lock = acquire_config_lock(os::real_file_system(), lock_path.string());
  ASSERT_TRUE(lock.has_value());
  // Only temporaries named after this lock and older than 2 s are removed. The 1 s-old one stays,
  // and so does a 3 s-old one with another prefix.
  EXPECT_EQ(names(d.path()), (std::vector<std::string>{"c.toml.lock", "c.toml.lock.new.tmp", "other.old.tmp"}));
}

TEST(ConfigLock, RefusedLinksPublishACompleteFile) {
  for (bool refuse_rename : {false, true}) {
    // Only the first link is refused, with EPERM. That forces the no-replace rename, or, when that
    // is refused too, direct creation of the lock file.
    SCOPED_TRACE(refuse_rename ? "create and write" : "no-replace rename");
    os::TempDir d("dorv-cfglock");
    const std::string lock_path = (d.path() / "c.toml.lock").string();
    os::FaultFileSystem files(d.path().string());
    files.fail(Call::Link, 1, EPERM);
    if (refuse_rename) files.refuse_rename_noreplace();
    auto lock = acquire_config_lock(files, lock_path);
    ASSERT_TRUE(lock.has_value()) << lock.error().chain();
    EXPECT_EQ(slurp(lock_path), fmt::format("{}:{}\n", ::getpid(), lock->token()));
    EXPECT_EQ(names(d.path()), std::vector<std::string>{"c.toml.lock"});
    bool created_directly = false;
    // Only the create-and-write path opens the lock file's own name, so an Open on `lock_path` in
    // the call log shows which path was taken.
    for (const auto& [call, path] : files.log())
      if (call == Call::Open && path == lock_path) created_directly = true;
    EXPECT_EQ(created_directly, refuse_rename);
  }
}

TEST(ConfigLock, FailuresOfTheSteps) {
  os::TempDir d("dorv-cfglock");
  const std::string lock_path = (d.path() / "c.toml.lock").string();
  {
    os::FaultFileSystem files(d.path().string());
    // The first open is the lock's directory, held for every later step.
    files.fail(Call::Open, 2, EACCES);  // the lock temporary
    files.fail(Call::Open, 3, EIO);     // the reclaim file
    // The refused temporary leads to the reclaim step, and the I/O error opening the reclaim file
    // ends acquisition with that error.
    auto r = acquire_config_lock(files, lock_path);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().io->code, EIO);
  }
  {
    os::FaultFileSystem files(d.path().string());
    files.fail(Call::Open, 2, ENOSPC);
    auto r = acquire_config_lock(files, lock_path);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().io->code, ENOSPC);
    // A full disk ends acquisition at once and leaves nothing in the directory.
    EXPECT_EQ(names(d.path()), std::vector<std::string>{});
  }
  // Permission refused every time: the permission text after 100 attempts.
  {
    os::FaultFileSystem files(d.path().string());
    // Each attempt opens the lock temporary (refused), the reclaim file and the lock file.
    for (int i = 2; i <= 301; i += 3) files.fail(Call::Open, std::uint64_t(i), EACCES);
    // The loop fails opens 2, 5, …, 299, one hundred numbers, which are the temporary's open in
    // each attempt. After the hundredth refusal the error names permissions, not a live holder.
    auto r = acquire_config_lock(files, lock_path);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().chain(), fmt::format("could not acquire {} — permission denied; check the lock directory permissions", lock_path));
  }
}

TEST(ConfigPath, CanonicalPathAndLockPath) {
  os::TempDir d("dorv-cfglock");
  auto& real = os::real_file_system();
  // The expected paths are built from the link-free temporary directory, since the results are
  // link-free too.
  const std::string root = fs::canonical(d.path()).string();
  auto missing = canonical_config_path(real, (d.path() / "a" / "b" / ".." / "c.toml").string());
  ASSERT_TRUE(missing.has_value()) << missing.error().chain();
  // "b" is created before ".." is resolved, so "a/b/.." canonicalises to "a".
  EXPECT_EQ(*missing, root + "/a/c.toml");
  EXPECT_TRUE(fs::is_directory(d.path() / "a" / "b"));
  put(d.path() / "real.toml", "x");
  fs::create_symlink(d.path() / "real.toml", d.path() / "link.toml");
  EXPECT_EQ(*canonical_config_path(real, (d.path() / "link.toml").string()), root + "/real.toml");
  // The message starts with the path, which here is empty.
  EXPECT_EQ(canonical_config_path(real, "").error().chain(), " has no file name");
  // A path ending in ".." that exists canonicalises to that directory.
  EXPECT_EQ(canonical_config_path(real, (d.path() / "..").string()).value(), fs::canonical(d.path() / "..").string());
  EXPECT_EQ(config_lock_path("/x/config.toml"), "/x/config.toml.lock");
  // The invalid byte 0xFF becomes U+FFFD, encoded as EF BF BD.
  EXPECT_EQ(config_lock_path("/x/bad\xff.toml"), "/x/bad\xef\xbf\xbd.toml.lock");
}

TEST(ConfigReplace, ModesAndFailingSteps) {
  os::TempDir d("dorv-cfgreplace");
  auto& real = os::real_file_system();
  const fs::path target = d.path() / "config.toml";
  put(target, "old");
  fs::permissions(target, fs::perms(0755));
  ASSERT_TRUE(durable_replace(real, target.string(), "new").has_value());
  EXPECT_EQ(slurp(target), "new");
  // Replacing keeps the existing file's mode.
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0755));
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(durable_replace(real, (d.path() / "fresh.toml").string(), "x").has_value());
  ::umask(mask);
  // A new file gets 0666 minus the umask: 0666 & ~022 = 0644.
  EXPECT_EQ(fs::status(d.path() / "fresh.toml").permissions(), fs::perms(0644));
  EXPECT_EQ(durable_replace(real, "/", "x").error().chain(), "/ has no file name");

  {
    os::FaultFileSystem files(d.path().string());
    files.fail(Call::Rename, 1, EXDEV);
    auto r = durable_replace(files, target.string(), "newer");
    ASSERT_FALSE(r.has_value());
    ASSERT_TRUE(r.error().replace.has_value());
    // The rename failed, so the old content stays and the temporary is removed.
    EXPECT_FALSE(r.error().replace->committed);
    EXPECT_EQ(r.error().message, fmt::format("could not replace {}: Invalid cross-device link (os error 18)", target.string()));
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(names(d.path()), (std::vector<std::string>{"config.toml", "fresh.toml"}));
  }
  {
    os::FaultFileSystem files(d.path().string());
    files.fail(Call::Sync, 2, EIO);  // the file's flush is the first, the directory's the second
    auto r = durable_replace(files, target.string(), "newest");
    ASSERT_FALSE(r.has_value());
    ASSERT_TRUE(r.error().replace.has_value());
    // The rename succeeded before the directory flush failed, so the error reports the change as
    // committed.
    EXPECT_TRUE(r.error().replace->committed);
    EXPECT_EQ(r.error().chain(), fmt::format("replaced {}, but could not durably sync its parent directory: Input/output error (os error 5): "
                                             "Input/output error (os error 5)",
                                             target.string()));
    EXPECT_EQ(r.error().replace->debug(),
              fmt::format("DurableReplaceError {{ path: \"{}\", committed: true, source: Input/output error (os error 5) }}", target.string()));
    EXPECT_EQ(slurp(target), "newest");
  }
  {
    os::FaultFileSystem files(d.path().string());
    files.fail(Call::Write, 1, ENOSPC);
    auto r = durable_replace(files, target.string(), "never");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().io->code, ENOSPC);
    // A failed write leaves no temporary behind.
    EXPECT_EQ(names(d.path()), (std::vector<std::string>{"config.toml", "fresh.toml"}));
  }
}

}  // namespace
}  // namespace dorv_core::config
