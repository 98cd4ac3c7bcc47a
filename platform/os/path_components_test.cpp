// Lexical path components, final names and directory parts.
#include <gtest/gtest.h>

#include "platform/os/path_components.hpp"

namespace os {
namespace {

// One letter per kind and N(name) for normal names, so a whole split compares as one string;
// "/etc/passwd" gives "RN(etc)N(passwd)".
std::string describe(std::string_view path) {
  std::string out;
  for (const auto& c : path_components(path)) {
    switch (c.kind) {
      case PathComponent::Kind::Root: out += "R"; break;
      case PathComponent::Kind::CurDir: out += "C"; break;
      case PathComponent::Kind::ParentDir: out += "P"; break;
      case PathComponent::Kind::Normal: out += "N(" + std::string(c.name) + ")"; break;
    }
  }
  return out;
}

TEST(PathComponents, Table) {
  // Each case lists a path's expected split, final name and directory part; nullptr means none,
  // while "" is an empty directory part, as for "c.txt".
  struct Case {
    const char* path;
    const char* components;
    const char* final;      // nullptr: none
    const char* directory;  // nullptr: none
  } cases[] = {
      {"", "", nullptr, nullptr},
      {".", "C", nullptr, ""},
      {"/", "R", nullptr, nullptr},
      {"a/b/c.txt", "N(a)N(b)N(c.txt)", "c.txt", "a/b"},
      {"./c.txt", "CN(c.txt)", "c.txt", "."},
      {"c.txt", "N(c.txt)", "c.txt", ""},
      {"a//b/./c/", "N(a)N(b)N(c)", "c", "a/b"},
      {"../a", "PN(a)", "a", ".."},
      {"a/../b", "N(a)PN(b)", "b", "a/.."},
      {"/etc/passwd", "RN(etc)N(passwd)", "passwd", "/etc"},
      {"/f", "RN(f)", "f", "/"},
      {"/./a", "RN(a)", "a", "/"},
      {"a/..", "N(a)P", nullptr, "a"},
  };
  // For "a/..", the last component is a parent, so there is no final name, yet directory_part
  // still drops it and gives "a".
  for (const Case& c : cases) {
    EXPECT_EQ(describe(c.path), c.components) << c.path;
    auto f = final_name(c.path);
    // Presence is checked on its own, so a missing value and an unexpected one both fail, and
    // values are compared only when both exist.
    EXPECT_EQ(f.has_value(), c.final != nullptr) << c.path;
    if (f && c.final) EXPECT_EQ(*f, c.final);
    auto d = directory_part(c.path);
    EXPECT_EQ(d.has_value(), c.directory != nullptr) << c.path;
    if (d && c.directory) EXPECT_EQ(*d, c.directory) << c.path;
  }
}

}  // namespace
}  // namespace os
