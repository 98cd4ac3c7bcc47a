/*
 * Runs real_path inside a canonicalized temporary directory on links, dot components, a missing
 * component, a self-referring link and the empty path. It runs relative_beneath on plain strings,
 * including the root "/" and sibling names that share a prefix.
 */
#include "platform/os/real_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/os/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

TEST(RealPath, ResolvesLinksAndDotsAndRefusesWhatIsMissing) {
  os::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const fs::path root = fs::canonical(dir.path());  // the temporary directory may sit behind a link
  fs::create_directories(root / "a" / "b");
  std::ofstream(root / "a" / "b" / "f.txt") << "x";
  fs::create_directory_symlink(root / "a" / "b", root / "link");
  // The relative link "loop" points at itself, so resolving it fails as a loop.
  fs::create_symlink("loop", root / "loop");
  EXPECT_EQ(os::real_path((root / "link" / "f.txt").string()), (root / "a" / "b" / "f.txt").string());
  EXPECT_EQ(os::real_path((root / "a" / "." / "b" / ".." / "b").string()), (root / "a" / "b").string());
  EXPECT_EQ(os::real_path((root / "a" / "missing").string()), std::nullopt);
  EXPECT_EQ(os::real_path((root / "loop").string()), std::nullopt);
  EXPECT_EQ(os::real_path(""), std::nullopt);
}

TEST(RealPath, RelativeBeneathNamesWhereATargetLiesBelowARoot) {
  EXPECT_EQ(os::relative_beneath("/ws", "/ws"), "");
  EXPECT_EQ(os::relative_beneath("/ws", "/ws/a/b"), "a/b");
  EXPECT_EQ(os::relative_beneath("/", "/etc/x"), "etc/x");
  EXPECT_EQ(os::relative_beneath("/", "/"), "");
  EXPECT_EQ(os::relative_beneath("/ws", "/ws2/a"), std::nullopt);
  // A target shorter than the root, or a root deeper than the target, is never beneath it.
  EXPECT_EQ(os::relative_beneath("/ws", "/w"), std::nullopt);
  EXPECT_EQ(os::relative_beneath("/ws/a", "/ws"), std::nullopt);
}

}  // namespace
