/*
 * Unit tests for the path helpers declared in config_paths.hpp and for the drop-in name test. The
 * component comparisons are checked on literal strings. The inside test builds real directories
 * and a symbolic link in a temporary directory, because it resolves links and parents on disk.
 */
#include "dorv-core/src/config/config_paths.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dorv-core/src/config/dropins.hpp"
#include "platform/os/temp_dir.hpp"

namespace dorv_core::config {
namespace {

TEST(ConfigPaths, PathsEqualByComponents) {
  struct Row {
    const char* a;
    const char* b;
    bool equal;
  };
  // In these rows a leading "." stays a component, so "./dorv.toml" differs from "dorv.toml" but
  // equals ".//./dorv.toml". A ".." is kept as written, so "/a/../b" is not "/b". A relative path
  // never equals an absolute one.
  for (const Row& r : {Row{"./dorv.toml", "dorv.toml", false}, Row{"./dorv.toml", ".//./dorv.toml", true},
                       Row{"a//b/./c", "a/b/c", true}, Row{"/a/b/", "/a/b", true}, Row{"/a/../b", "/b", false},
                       Row{"a", "/a", false}, Row{"", "", true}, Row{".", "", false}})
    EXPECT_EQ(paths_equal(r.a, r.b), r.equal) << r.a << " | " << r.b;
}

TEST(ConfigPaths, StartsWithByComponents) {
  EXPECT_TRUE(path_starts_with("/h/.dorv/config.toml", "/h/.dorv"));
  EXPECT_TRUE(path_starts_with("/h/.dorv//x", "/h/.dorv/"));
  EXPECT_FALSE(path_starts_with("/h/.dorvx/config.toml", "/h/.dorv"));
  EXPECT_TRUE(path_starts_with("/h/.dorv/../x/config.toml", "/h/.dorv"));  // textual only
}

TEST(ConfigPaths, InsideTestResolvesParentsAndLinks) {
  os::TempDir tmp;
  const std::string root = tmp.path().string();
  std::filesystem::create_directories(root + "/cfg");
  std::filesystem::create_directories(root + "/x");
  for (const char* f : {"/cfg/config.toml", "/x/config.toml"}) std::ofstream(root + f) << "";
  // The link sits inside cfg but points at x/config.toml, which is why the inside test below must
  // say false for it.
  ASSERT_EQ(::symlink((root + "/x/config.toml").c_str(), (root + "/cfg/link.toml").c_str()), 0);
  const std::optional<std::string> dir = root + "/cfg";
  EXPECT_TRUE(inside_config_dir(root + "/cfg/config.toml", dir));
  EXPECT_FALSE(inside_config_dir(root + "/cfg/../x/config.toml", dir));
  EXPECT_FALSE(inside_config_dir(root + "/cfg/link.toml", dir));
  EXPECT_TRUE(inside_config_dir(root + "/cfg/missing.toml", dir));  // its folder is inside
  EXPECT_FALSE(inside_config_dir(root + "/cfg/config.toml", std::nullopt));
}

TEST(Dropins, FileNames) {
  // By these rows a name needs something before a lowercase ".toml" suffix: " .toml" and "..toml"
  // pass, while ".toml" alone, "x.TOML" and "x.toml.bak" fail.
  for (const char* yes : {"x.toml", "a.b.toml", " .toml", "..toml"}) EXPECT_TRUE(is_dropin_name(yes)) << yes;
  for (const char* no : {".toml", "x.TOML", "x.toml.bak", "toml", "x.tom", ""}) EXPECT_FALSE(is_dropin_name(no)) << no;
}

}  // namespace
}  // namespace dorv_core::config
