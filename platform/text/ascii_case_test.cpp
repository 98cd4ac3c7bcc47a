/*
 * Tests check that folding and comparison change only A-Z, leaving other ASCII, UTF-8 and invalid
 * bytes alone.
 */
#include "platform/text/ascii_case.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextAsciiCase, FoldsOnlyTheAsciiLetters) {
  EXPECT_EQ(text::ascii_lower("Rust 2021 @[`{ AZaz"), "rust 2021 @[`{ azaz");
  // Non-ASCII letters and bytes of invalid UTF-8 stay as they are.
  EXPECT_EQ(text::ascii_lower("\xc3\x89T\xc3\xa9\xff"), "\xc3\x89t\xc3\xa9\xff");
  // Built with an explicit length of 3, the string keeps its NUL, so the fold must go past it.
  EXPECT_EQ(text::ascii_lower(std::string("A\0B", 3)), std::string("a\0b", 3));
}

TEST(TextAsciiCase, EqualityIgnoringCase) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"RUST", "rust", true},   {"Rust", "rUsT", true},   {"rust", "rusty", false}, {"", "", true},
      {"INF", "inf", true},     {"\xc3\x89", "\xc3\xa9", false}, {"[", "{", false}, {"@", "`", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " " << c.b;
    // Both argument orders are checked, since folding must apply to either side.
    EXPECT_EQ(text::equals_ignoring_ascii_case(c.b, c.a), c.equal) << c.b << " " << c.a;
  }
}

}  // namespace
