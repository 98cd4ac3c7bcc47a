// The fault-injecting file system: chosen calls fail without effect, and a power loss keeps
// exactly what was flushed.
#include "platform/os/fault_file_system.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "platform/os/temp_dir.hpp"

namespace os {
namespace {

namespace fs = std::filesystem;
using Call = FileSystem::Call;

// None unless `p` is a regular file; otherwise its whole content, read in binary so the bytes come
// back unchanged.
std::optional<std::string> slurp(const fs::path& p) {
  if (!fs::is_regular_file(p)) return std::nullopt;
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Every regular file beneath `dir` (relative name to content), and every directory (to "/").
std::map<std::string, std::string> tree(const fs::path& dir) {
  // A sorted map, so the comparison with a case's expected tree does not depend on the order in
  // which the directory iterator yields entries.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out[fs::relative(e.path(), dir).string()] = e.is_directory() ? "/" : *slurp(e.path());
  return out;
}

// Creates `name` in `dir` with `data`, optionally flushing the file.
void create(FileSystem& fs, const std::string& path, std::string_view data, bool sync_file) {
  // O_EXCL makes the call fail when the name already exists, so every name a case creates through
  // this helper must be new.
  auto fd = fs.open(path, O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_TRUE(fd);
  ASSERT_TRUE(fs.write_all(fd->get(), data));
  // Without `sync_file` the data is written but not flushed, so a power loss may keep the name
  // with empty content, as in "directory flushed, file not".
  if (sync_file) ASSERT_TRUE(fs.sync(fd->get()));
}

// Flushing a directory is what makes its entries (creations, renames, removals) survive a power
// loss in the cases below.
void sync_dir(FileSystem& fs, const std::string& dir) {
  auto fd = fs.open(dir, O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(fd);
  ASSERT_TRUE(fs.sync(fd->get()));
}

TEST(FaultFileSystem, TheChosenCallFailsWithoutEffect) {
  TempDir d("dorv-ffs", TempDir::memory_base());
  const std::string root = d.path().string();
  FaultFileSystem files(root);
  // Calls are counted per kind: only the second open and the first rename fail, so the first and
  // third opens succeed.
  files.fail(Call::Open, 2, EACCES);
  files.fail(Call::Rename, 1, ENOSPC);
  EXPECT_TRUE(files.open(root + "/a", O_RDWR | O_CREAT, 0600));
  auto refused = files.open(root + "/b", O_RDWR | O_CREAT, 0600);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, EACCES);
  // The refused open left no trace on disk, which is what "without effect" means.
  EXPECT_FALSE(fs::exists(root + "/b"));
  EXPECT_TRUE(files.open(root + "/b", O_RDWR | O_CREAT, 0600));
  EXPECT_EQ(files.rename(root + "/a", root + "/c").error().code, ENOSPC);
  EXPECT_TRUE(fs::exists(root + "/a"));
  // The refused open is counted too (a, refused b, b again), and the total adds the one rename to
  // the three opens.
  EXPECT_EQ(files.calls(Call::Open), 3u);
  EXPECT_EQ(files.calls(Call::Rename), 1u);
  EXPECT_EQ(files.calls(), 4u);
  // The log pairs each call's kind with a path; for this rename that is the target.
  EXPECT_EQ(files.log().back(), std::pair(Call::Rename, root + "/c"));
}

TEST(FaultFileSystem, PowerLossKeepsWhatWasFlushed) {
  // Each case runs its steps against a fresh directory holding only "old" with "durable", then
  // compares the tree that survives the power loss.
  struct Case {
    const char* name;
    std::function<void(FileSystem&, const std::string&)> steps;
    std::map<std::string, std::string> after;  // the tree after the power loss
  } cases[] = {
      {"file flushed, directory not", [](FileSystem& f, const std::string& r) { create(f, r + "/n", "new", true); },
       {{"old", "durable"}}},
      {"directory flushed, file not",
       [](FileSystem& f, const std::string& r) {
         // The directory flush records the name, but the unflushed data is lost, so "n" survives
         // empty.
         create(f, r + "/n", "new", false);
         sync_dir(f, r);
       },
       {{"old", "durable"}, {"n", ""}}},
      {"both flushed",
       [](FileSystem& f, const std::string& r) {
         create(f, r + "/n", "new", true);
         sync_dir(f, r);
       },
       {{"old", "durable"}, {"n", "new"}}},
      {"renamed over, directory not flushed",
       [](FileSystem& f, const std::string& r) {
         // The file's data is flushed, but the rename lives only in the unflushed directory, so
         // "old" keeps its previous content.
         create(f, r + "/t", "replacement", true);
         ASSERT_TRUE(f.rename(r + "/t", r + "/old"));
       },
       {{"old", "durable"}}},
      {"renamed over and flushed",
       [](FileSystem& f, const std::string& r) {
         create(f, r + "/t", "replacement", true);
         ASSERT_TRUE(f.rename(r + "/t", r + "/old"));
         sync_dir(f, r);
       },
       {{"old", "replacement"}}},
      {"renamed over and flushed, data not",
       [](FileSystem& f, const std::string& r) {
         // The rename is flushed but not the new file's data, so "old" names an empty file.
         create(f, r + "/t", "replacement", false);
         ASSERT_TRUE(f.rename(r + "/t", r + "/old"));
         sync_dir(f, r);
       },
       {{"old", ""}}},
      {"removed, not flushed", [](FileSystem& f, const std::string& r) { ASSERT_TRUE(f.unlink(r + "/old")); },
       {{"old", "durable"}}},
      {"linked and flushed, the first name removed",
       [](FileSystem& f, const std::string& r) {
         // The link is flushed with the directory; the unlink after that flush is lost, so both
         // names remain.
         ASSERT_TRUE(f.link(r + "/old", r + "/second"));
         sync_dir(f, r);
         ASSERT_TRUE(f.unlink(r + "/old"));
       },
       {{"old", "durable"}, {"second", "durable"}}},
      {"rewritten in place, not flushed",
       [](FileSystem& f, const std::string& r) {
         // Truncation and the new content are both unflushed, so the old content survives.
         auto fd = f.open(r + "/old", O_WRONLY | O_TRUNC);
         ASSERT_TRUE(fd);
         ASSERT_TRUE(f.write_all(fd->get(), "changed"));
       },
       {{"old", "durable"}}},
      {"directory made, its parent not flushed",
       [](FileSystem& f, const std::string& r) {
         // "sub" flushes its own entries, but the parent never flushed the entry for "sub", so
         // nothing under it survives.
         ASSERT_TRUE(f.mkdir(r + "/sub", 0755));
         create(f, r + "/sub/n", "new", true);
         sync_dir(f, r + "/sub");
       },
       {{"old", "durable"}}},
      {"directory made and flushed into its parent, its own entries not",
       [](FileSystem& f, const std::string& r) {
         // The parent's flush keeps "sub"; "n" is created after that flush and "sub" is never
         // flushed, so "sub" survives empty.
         ASSERT_TRUE(f.mkdir(r + "/sub", 0755));
         sync_dir(f, r);
         create(f, r + "/sub/n", "new", true);
       },
       {{"old", "durable"}, {"sub", "/"}}},
      {"renamed over in a directory held elsewhere, not flushed",
       [](FileSystem& f, const std::string& r) {
         create(f, r + "/t", "replacement", true);
         // The directory descriptor is opened with ::open, outside the double, and used only as
         // the base of rename_at.
         UniqueFd dir(::open(r.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
         ASSERT_TRUE(f.rename_at(dir.get(), "t", "old"));
       },
       {{"old", "durable"}}},
      {"renamed over in a directory held elsewhere, flushed through it",
       [](FileSystem& f, const std::string& r) {
         create(f, r + "/t", "replacement", true);
         UniqueFd dir(::open(r.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
         ASSERT_TRUE(f.rename_at(dir.get(), "t", "old"));
         // A sync through the outside descriptor counts as flushing the root, so the rename
         // survives.
         ASSERT_TRUE(f.sync(dir.get()));
       },
       {{"old", "replacement"}}},
      {"renamed over, the directory flushed under the number of a closed file",
       [](FileSystem& f, const std::string& r) {
         // The file's descriptor closes at the end of the inner block, and the directory's open
         // reuses its number (the ASSERT_EQ checks this); the expected tree shows the later sync
         // taken as the directory's, not the closed file's.
         int number = -1;
         {
           auto fd = f.open(r + "/t", O_RDWR | O_CREAT | O_EXCL, 0600);
           ASSERT_TRUE(fd);
           ASSERT_TRUE(f.write_all(fd->get(), "replacement"));
           ASSERT_TRUE(f.sync(fd->get()));
           number = fd->get();
         }
         UniqueFd dir(::open(r.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
         ASSERT_EQ(dir.get(), number);
         ASSERT_TRUE(f.rename_at(dir.get(), "t", "old"));
         ASSERT_TRUE(f.sync(dir.get()));
       },
       {{"old", "replacement"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d("dorv-ffs", TempDir::memory_base());
    const std::string root = d.path().string();
    // Written directly rather than through the double, so it counts as durable from the start.
    std::ofstream(d.path() / "old") << "durable";  // there before the double: durable
    {
      // The copy's base and the double live in this block, so both are gone before the directory
      // itself is inspected.
      TempDir copy_base("dorv-ffs-copy", TempDir::memory_base());
      FaultFileSystem files(root);
      c.steps(files, root);
      // The durable copy, taken before the power loss, must already match what the power loss will
      // leave in place.
      ASSERT_TRUE(files.copy_durable_state((copy_base.path() / "copy").string()));
      EXPECT_EQ(tree(copy_base.path() / "copy"), c.after) << "the copy";
      ASSERT_TRUE(files.power_loss());
    }
    EXPECT_EQ(tree(d.path()), c.after) << "in place";
  }
}

TEST(FaultFileSystem, NothingTakesEffectWithThePowerOff) {
  TempDir d("dorv-ffs", TempDir::memory_base());
  const std::string root = d.path().string();
  FaultFileSystem files(root);
  // From the second call on, every call fails with EIO and has no effect until power_loss restores
  // power.
  files.cut_power_at(2);
  auto fd = files.open(root + "/kept", O_RDWR | O_CREAT, 0600);  // call 1
  ASSERT_TRUE(fd);
  // The write is call 2 and is refused, so "lost" is never written.
  EXPECT_EQ(files.write_all(fd->get(), "lost").error().code, EIO);  // call 2: the power is off
  // Calls after the cut keep failing with EIO, and "late" is not created.
  auto late = files.open(root + "/late", O_RDWR | O_CREAT, 0600);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().code, EIO);
  EXPECT_FALSE(fs::exists(root + "/late"));
  EXPECT_TRUE(files.power_is_off());
  // power_loss reverts the directory to its flushed state and turns the power back on.
  ASSERT_TRUE(files.power_loss());
  EXPECT_FALSE(files.power_is_off());
  // The open of "kept" succeeded, but no directory flush followed, so the directory is empty.
  EXPECT_TRUE(tree(d.path()).empty());  // "kept" never reached the directory's flushed state
  // With the power back, calls take effect again.
  EXPECT_TRUE(files.open(root + "/late", O_RDWR | O_CREAT, 0600));
}

}  // namespace
}  // namespace os
