// The literal the search looks for before it runs the pattern on a line.
#include <gtest/gtest.h>

#include <string>

#include "dorv-tools/src/search.hpp"

namespace dorv_tools {
namespace {

TEST(SearchLiteral, LeadingCharactersEveryMatchHolds) {
  struct Case {
    const char* pattern;
    const char* literal;
  } cases[] = {
      {"needle[0-9]+", "needle"},
      {"fn main", "fn main"},
      {"abc?", "ab"},
      {"abc*", "ab"},
      {"abc+", "ab"},
      {"abc{2}", "ab"},
      {"a$", "a"},
      {"x.y", "x"},
      {"a|b", ""},
      {"(?i)needle", ""},
      {"\\bword", ""},
      {"[a]bc", ""},
      {"^start", ""},
      {"caf\xC3\xA9", "caf"},
      {"\xC3\xA9t\xC3\xA9", ""},
      {"?", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(required_literal(c.pattern), c.literal) << c.pattern;
}

}  // namespace
}  // namespace dorv_tools
