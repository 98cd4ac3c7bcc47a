// Directories made durable, write-once files and durable replacement, against the real file
// system and against single failing calls.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/os/directories.hpp"
#include "platform/os/durable_replace.hpp"
#include "platform/os/fault_file_system.hpp"
#include "platform/os/temp_dir.hpp"
#include "platform/os/write_once.hpp"

namespace os {
namespace {

namespace fs = std::filesystem;
using Call = FileSystem::Call;

// A file that cannot be opened reads as an empty string, since the stream's buffer then yields no
// characters.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Matches the default prefix of durable_replace's temporary names. Only the directory's own
// entries are checked, not its subdirectories.
bool has_temp_files(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(".tmp")) return true;
  return false;
}

// The double's root is the test directory itself. A flush of that directory still counts for the
// names made directly in it, because sync treats the root like the paths beneath it.
TEST(Directories, CreatedWithParentsAndFlushedIntoThem) {
  TempDir d("dorv-dirs", TempDir::memory_base());
  const std::string root = d.path().string();
  FaultFileSystem files(root);
  ASSERT_TRUE(create_dirs(files, root + "/a/b/c/", 0755, true));
  EXPECT_TRUE(fs::is_directory(root + "/a/b/c"));
  // Three mkdirs for a, b and c, since the root already exists; the trailing slash is accepted.
  EXPECT_EQ(files.calls(Call::Mkdir), 3u);
  EXPECT_EQ(files.calls(Call::Sync), 3u);  // root, a and b, each after its new child
  ASSERT_TRUE(files.power_loss());
  EXPECT_TRUE(fs::is_directory(root + "/a/b/c"));  // survives
  // Without `durable` no directory is flushed, so the double still holds x as absent from the root
  // when the power goes.
  ASSERT_TRUE(create_dirs(files, root + "/x/y", 0755, false));
  ASSERT_TRUE(files.power_loss());
  EXPECT_FALSE(fs::exists(root + "/x"));  // never flushed into the root
  std::ofstream(d.path() / "file") << "x";
  // A regular file as the whole path, or as the parent of a missing directory, gives ENOTDIR.
  // These calls run on the real file system, outside the double's counts.
  EXPECT_EQ(create_dirs(real_file_system(), root + "/file", 0755, true).error().code, ENOTDIR);
  EXPECT_EQ(create_dirs(real_file_system(), root + "/file/sub", 0755, true).error().code, ENOTDIR);
  EXPECT_EQ(create_dirs(real_file_system(), "", 0755, true).error().code, EINVAL);
  // The dot components resolve to the existing a/b, and the call succeeds.
  EXPECT_TRUE(create_dirs(real_file_system(), root + "/a/./b/.", 0755, true));
}

TEST(WriteOnce, NeverReplacesAndLeavesNothingBehind) {
  // Each round runs twice: once with the no-replace rename, once with that flag refused, so that
  // write_new_file must link the temporary file instead.
  for (bool refuse_flag : {false, true}) {
    SCOPED_TRACE(refuse_flag ? "link and unlink" : "renameat2");
    TempDir d("dorv-once", TempDir::memory_base());
    const std::string root = d.path().string();
    FaultFileSystem files(root);
    if (refuse_flag) files.refuse_rename_noreplace();
    ASSERT_TRUE(write_new_file(files, root, root + "/f", "first", 0600));
    EXPECT_EQ(slurp(d.path() / "f"), "first");
    // Mode 0600 shows as owner read and write only; `perms::all` masks off the set-id and sticky
    // bits.
    EXPECT_EQ(fs::status(d.path() / "f").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(write_new_file(files, root, root + "/f", "second", 0600).error().code, EEXIST);
    EXPECT_EQ(slurp(d.path() / "f"), "first");
    EXPECT_FALSE(has_temp_files(d.path()));
    // Two links when refused, one for each write_new_file call above, including the one that met
    // EEXIST.
    EXPECT_EQ(files.calls(Call::Link), refuse_flag ? 2u : 0u);
    // A failing write, flush or move leaves no temporary file.
    for (Call call : {Call::Write, Call::Sync, refuse_flag ? Call::Link : Call::Rename}) {
      // Fails the next call of that kind, which is the first one the following write_new_file
      // makes. Since the counts carry over between rounds, each round targets a fresh position.
      files.fail(call, files.calls(call) + 1, EIO);
      EXPECT_EQ(write_new_file(files, root, root + "/g", "g", 0600).error().code, EIO);
      EXPECT_FALSE(fs::exists(d.path() / "g"));
      EXPECT_FALSE(has_temp_files(d.path()));
    }
  }
}

TEST(DurableReplace, EachFailingStepAndWhatItLeaves) {
  using Step = ReplaceError::Step;
  // Each case fails one call of the replacement and names the step it must be reported as. Open #2
  // and Sync #2 come from the directory flush after the rename, which is why the target then
  // already reads "new".
  struct Case {
    Call call;
    std::uint64_t position;  // among the replacement's calls of that kind
    Step step;
    const char* target;  // the target's content afterwards
  } cases[] = {
      {Call::Open, 1, Step::Temporary, "old"},  {Call::Lock, 1, Step::Temporary, "old"},
      {Call::Write, 1, Step::Write, "old"},     {Call::Sync, 1, Step::Write, "old"},
      {Call::Rename, 1, Step::Rename, "old"},   {Call::Open, 2, Step::DirectorySync, "new"},
      {Call::Sync, 2, Step::DirectorySync, "new"}, {Call::Chmod, 1, Step::Mode, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} #{}", call_name(c.call), c.position));
    TempDir d("dorv-replace", TempDir::memory_base());
    const std::string target = (d.path() / "t").string();
    std::ofstream(target) << "old";
    FaultFileSystem files(d.path().string());
    files.fail(c.call, c.position, EIO);
    auto r = durable_replace(files, target, "new", ReplaceOptions{.keep_mode = true});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().step, c.step);
    EXPECT_EQ(r.error().committed(), c.step == Step::DirectorySync);
    EXPECT_EQ(r.error().error.code, EIO);
    // Even when the temporary file could not be made, the error carries a path in the target's
    // directory with the default prefix.
    EXPECT_TRUE(r.error().temp_path.starts_with(d.path().string() + "/.tmp"));
    EXPECT_EQ(slurp(target), c.target);
    // In the directory-flush cases the rename has moved the temporary name away; in the others it
    // was removed.
    EXPECT_FALSE(has_temp_files(d.path()));
  }
}

TEST(DurableReplace, KeepsTheModeWhenAskedAndSurvivesPowerLoss) {
  TempDir d("dorv-replace", TempDir::memory_base());
  const std::string target = (d.path() / "t").string();
  std::ofstream(target) << "old";
  // 0640 differs from the temporary file's default 0600, so keeping the mode is visible.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  FaultFileSystem files(d.path().string());
  ASSERT_TRUE(durable_replace(files, target, "kept mode", ReplaceOptions{.keep_mode = true}));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Without keep_mode the new file has the temporary file's mode, here 0600, even though the
  // target was 0640.
  ASSERT_TRUE(durable_replace(files, target, "new", ReplaceOptions{.mode = 0600}));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The temporary file was flushed before the rename and the directory after it, so the power loss
  // keeps "new".
  ASSERT_TRUE(files.power_loss());
  EXPECT_EQ(slurp(target), "new");
  EXPECT_FALSE(has_temp_files(d.path()));
}

}  // namespace
}  // namespace os
