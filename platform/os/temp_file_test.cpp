// Temporary files: exclusive, locked while their writer lives, removed on failure; and the
// reclaiming of the ones dead writers left.
#include "platform/os/temp_file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/fault_file_system.hpp"
#include "platform/os/temp_dir.hpp"

namespace os {
namespace {

namespace fs = std::filesystem;

TEST(TempFile, NamesAndShape) {
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(is_temp_name(temp_name(".tmp"), ".tmp"));
  // Each name breaks the shape one way: five characters after the prefix, seven, a '-', text
  // before the prefix, an uppercase prefix, and non-ASCII bytes after the prefix.
  for (const char* name : {".tmpAbC12", ".tmpAbC1234", ".tmp-bC123", "x.tmpAbC123", ".TMPAbC123", ".tmpAbC12\xc3\xa9"})
    EXPECT_FALSE(is_temp_name(name, ".tmp")) << name;
  EXPECT_TRUE(is_temp_name(".tmpAbC123", ".tmp"));
}

TEST(TempFile, LockedWhileOpenAndRemovedUnlessKept) {
  // The directory and anything a failed assertion leaves in it are removed when `d` goes out of
  // scope.
  TempDir d("dorv-temp", TempDir::memory_base());
  std::string path;
  {
    TempFile tmp(real_file_system());
    ASSERT_TRUE(tmp.create(d.path().string(), 0600));
    path = tmp.path();
    EXPECT_TRUE(is_temp_name(fs::path(path).filename().string(), ".tmp"));
    // Masking with perms::all keeps only the permission bits, so the 0600 given to create reads as
    // owner read and write.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    UniqueFd other(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // flock locks belong to the open file description, so a second open of the same file conflicts
    // with the writer's exclusive lock even within this process.
    EXPECT_NE(::flock(other.get(), LOCK_EX | LOCK_NB), 0);  // its writer holds it
    // The reclaimer's own lock attempt fails on the held lock, so the live writer's file stays.
    EXPECT_EQ(reclaim_temporaries(real_file_system(), d.path().string()), 0u);
  }
  // keep() was never called, so the destructor unlinked the name.
  EXPECT_FALSE(fs::exists(path));
  // A failed write leaves nothing behind either.
  FaultFileSystem files(d.path().string());
  // The injected ENOSPC on a write comes back as write_and_sync's error; the destructor then
  // removes the temporary.
  files.fail(FileSystem::Call::Write, 1, ENOSPC);
  {
    TempFile tmp(files);
    ASSERT_TRUE(tmp.create(d.path().string(), 0600));
    EXPECT_EQ(tmp.write_and_sync("x").error().code, ENOSPC);
  }
  EXPECT_TRUE(fs::is_empty(d.path()));
}

TEST(TempFile, ReclaimsOnlyDeadWritersFiles) {
  TempDir d("dorv-temp", TempDir::memory_base());
  const fs::path dir = d.path();
  auto plant = [&](const char* name) { std::ofstream(dir / name) << "half written"; };
  for (const char* name : {".tmpAbC123", ".tmpZz0099"}) plant(name);                            // dead writers
  // Not ours: a wrong length, the prefix not at the start, and '_' outside the name alphabet.
  for (const char* name : {".tmpAbC12", ".tmpAbC1234", "x.tmpAbC123", ".tmp_bC123"}) plant(name);  // not ours
  fs::create_directory(dir / ".tmpDiR001");
  // A link with a temporary's name is never followed: the O_NOFOLLOW open fails, so both the link
  // and its target stay.
  fs::create_symlink(dir / "x.tmpAbC123", dir / ".tmpLiNk01");
  plant(".tmpLiVe01");
  UniqueFd live(::open((dir / ".tmpLiVe01").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_EQ(::flock(live.get(), LOCK_EX | LOCK_NB), 0);  // a live writer's file

  // Only the two unlocked regular files of the right shape are removed; the directory fails the
  // regular-file check.
  EXPECT_EQ(reclaim_temporaries(real_file_system(), dir.string()), 2u);
  for (const char* gone : {".tmpAbC123", ".tmpZz0099"}) EXPECT_FALSE(fs::exists(dir / gone)) << gone;
  for (const char* kept : {".tmpAbC12", ".tmpAbC1234", "x.tmpAbC123", ".tmp_bC123", ".tmpDiR001", ".tmpLiVe01"})
    EXPECT_TRUE(fs::exists(dir / kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(dir / ".tmpLiNk01"));
  // A directory that cannot be opened removes nothing and gives 0.
  EXPECT_EQ(reclaim_temporaries(real_file_system(), (dir / "missing").string()), 0u);
}

TEST(TempFile, ListingKeepsOnlyNamesWithThePrefix) {
  TempDir d("dorv-temp", TempDir::memory_base());
  const fs::path dir = d.path();
  // The listing filters by prefix alone, so ".tmp" and ".tmpx.cbor" count even though they are not
  // temporary names.
  const std::vector<std::string> temporaries = {".tmp", ".tmpAbC123", ".tmpx.cbor", ".tmpDiR001"};
  for (const std::string& name : temporaries) std::ofstream(dir / name) << "x";
  for (const char* name : {"bafyrecord.cbor", "bafyraw", "x.tmpAbC123", ".tm", ".TMPAbC123", "heads"})
    std::ofstream(dir / name) << "x";
  auto want = temporaries;
  std::sort(want.begin(), want.end());
  auto check = [&](FileSystem& files) {
    auto names = files.list(dir.string(), ".tmp");
    ASSERT_TRUE(names);
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, want);
    auto all = files.list(dir.string());
    ASSERT_TRUE(all);
    // 4 names with the prefix and 6 without give 10.
    EXPECT_EQ(all->size(), 10u);  // no prefix: every name, "." and ".." left out
  };
  check(real_file_system());
  FaultFileSystem fault(dir.string());
  // The fault-injecting file system must list the same names as the real one.
  check(fault);
}

}  // namespace
}  // namespace os
