// Confined operations beneath a directory handle, in a temporary directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/os/beneath.hpp"

namespace os {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory under /tmp holding root/sub and a sibling named outside. root_
// is opened on root, and every confined call resolves relative to it.
class Beneath : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dorv-beneath-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    fs::create_directories(base_ / "root" / "sub");
    fs::create_directories(base_ / "outside");
    auto r = open_root((base_ / "root").string());
    ASSERT_TRUE(r);
    root_ = std::move(*r);
  }
  // remove_all deletes links without following them, so nothing outside base_ is touched.
  void TearDown() override { fs::remove_all(base_); }
  fs::path base_;
  UniqueFd root_;
};

TEST_F(Beneath, OpensOnlyBeneath) {
  // out leaves root through "..", abs has an absolute target inside root, and rel stays within
  // root.
  fs::create_directory_symlink("../outside", base_ / "root" / "out");
  fs::create_directory_symlink(base_ / "root" / "sub", base_ / "root" / "abs");
  fs::create_directory_symlink("sub", base_ / "root" / "rel");
  // "sub/.." opens because ".." stays inside root. abs fails even though its target lies inside
  // root, because an absolute target is refused.
  struct Case {
    const char* path;
    int error;  // 0: opens
  } cases[] = {
      {"sub", 0}, {"rel", 0}, {"./sub", 0}, {"sub/..", 0},
      {"..", EXDEV}, {"/etc", EXDEV}, {"out", EXDEV}, {"abs", EXDEV}, {"missing", ENOENT},
  };
  for (const Case& c : cases) {
    auto fd = open_beneath(root_.get(), c.path, O_RDONLY | O_DIRECTORY);
    if (c.error == 0) {
      EXPECT_TRUE(fd) << c.path;
      // Every descriptor from a successful open must carry close-on-exec.
      if (fd) EXPECT_TRUE(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC);
    } else {
      ASSERT_FALSE(fd) << c.path;
      EXPECT_EQ(fd.error(), c.error) << c.path;
    }
  }
  // Only failure is asserted. The path is absolute, so it is refused before any magic link is
  // reached.
  auto magic = open_beneath(root_.get(), "/proc/self/fd/0", O_RDONLY);
  EXPECT_FALSE(magic);
}

TEST_F(Beneath, CreatesDirectoriesOneByOne) {
  // The leading "./" is skipped and three levels are created.
  ASSERT_TRUE(create_dirs_beneath(root_.get(), "./new/dir/deep"));
  EXPECT_TRUE(fs::is_directory(base_ / "root" / "new" / "dir" / "deep"));
  // Running the call again on directories that already exist succeeds.
  ASSERT_TRUE(create_dirs_beneath(root_.get(), "new/dir"));  // existing: fine
  std::ofstream(base_ / "root" / "file") << "x";
  auto not_dir = create_dirs_beneath(root_.get(), "file/x");
  ASSERT_FALSE(not_dir);
  EXPECT_EQ(not_dir.error(), ENOTDIR);
  fs::create_directory_symlink("../outside", base_ / "root" / "out");
  auto escape = create_dirs_beneath(root_.get(), "out/x");
  ASSERT_FALSE(escape);
  EXPECT_EQ(escape.error(), EXDEV);
  EXPECT_FALSE(fs::exists(base_ / "outside" / "x"));
  auto parent = create_dirs_beneath(root_.get(), "../x");
  ASSERT_FALSE(parent);
  EXPECT_EQ(parent.error(), EXDEV);
}

TEST_F(Beneath, ParentOfAPath) {
  auto top = open_parent_beneath(root_.get(), "name");
  ASSERT_TRUE(top);
  // Even with no directory part, the result is a new descriptor, distinct from root_.
  EXPECT_GE(top->first.get(), 3);
  EXPECT_NE(top->first.get(), root_.get());
  EXPECT_EQ(top->second, "name");
  auto nested = open_parent_beneath(root_.get(), "sub/name");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->second, "name");
  // None of these paths has a final name.
  for (const char* none : {"", ".", "sub/.."}) {
    auto r = open_parent_beneath(root_.get(), none);
    ASSERT_FALSE(r) << none;
    EXPECT_EQ(r.error(), EINVAL);
  }
}

TEST_F(Beneath, RenameReplacesALinkNotItsTarget) {
  // The link inside root points at a file outside. The rename must replace the link entry itself
  // and leave "keep" in the outside file.
  std::ofstream(base_ / "outside" / "victim") << "keep";
  fs::create_symlink(base_ / "outside" / "victim", base_ / "root" / "link");
  std::ofstream(base_ / "root" / "sub" / "new") << "fresh";
  ASSERT_TRUE(rename_beneath(root_.get(), "sub/new", "link"));
  EXPECT_FALSE(fs::is_symlink(base_ / "root" / "link"));
  std::ifstream victim(base_ / "outside" / "victim");
  std::string kept;
  victim >> kept;
  EXPECT_EQ(kept, "keep");
}

}  // namespace
}  // namespace os
