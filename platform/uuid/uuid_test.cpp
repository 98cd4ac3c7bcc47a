/*
 * Checks that parse accepts the four forms as one value, the exact fault texts, and the version
 * and variant bits of random values.
 */
#include "platform/uuid/uuid.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The upper-case digits check case-insensitive parsing; to_string must then give lower case.
TEST(Uuid, FourFormsGiveOneValue) {
  auto hyphen = uuid::parse("123e4567-E89B-12d3-a456-426614174000");
  ASSERT_TRUE(hyphen);
  EXPECT_EQ(uuid::to_string(*hyphen), "123e4567-e89b-12d3-a456-426614174000");
  for (std::string_view form : {"123e4567e89b12d3a456426614174000", "{123e4567-e89b-12d3-a456-426614174000}",
                                "urn:uuid:123e4567-e89b-12d3-a456-426614174000"}) {
    auto id = uuid::parse(form);
    ASSERT_TRUE(id) << form;
    EXPECT_EQ(*id, *hyphen) << form;
  }
  // Byte 0 is the first two digits, which confirms text order is byte order.
  EXPECT_EQ(hyphen->bytes[0], 0x12);
  EXPECT_EQ(hyphen->bytes[15], 0x00);
}

// Each fault follows describe_fault's order. "URN:…" misses the case-sensitive prefix, so 'U' at 0
// is the first non-hex character. "…-a456" is all hex with three hyphens, giving four groups.
TEST(Uuid, Faults) {
  struct Case {
    std::string_view text, fault;
  } cases[] = {
      {"", "invalid length: found 0"},
      {"123e4567e89b12d3a45642661417400", "invalid length: found 31"},
      {"123e4567-e89b-12d3-a456-42661417400g", "invalid character: found `g` at 35"},
      {"URN:uuid:123e4567-e89b-12d3-a456-426614174000", "invalid character: found `U` at 0"},
      {"123e4567-e89b-12d3-a456", "invalid group count: expected 5, found 4"},
      {"123e4567-e89b-12d3a-456-426614174000", "invalid group length in group 2: expected 4, found 5"},
      {"123e4567-e89b-12d3-a456-4266141740é0", "invalid character: found `é` at 34"},
  };
  for (const Case& c : cases) {
    auto id = uuid::parse(c.text);
    ASSERT_FALSE(id) << c.text;
    EXPECT_EQ(id.error(), c.fault) << c.text;
  }
}

// Each of 64 values must carry version 4 and variant bits 10, and all 64 must be distinct.
TEST(Uuid, RandomHasVersionAndVariant) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    auto id = uuid::random_v4();
    ASSERT_TRUE(id);
    EXPECT_EQ(id->bytes[6] >> 4, 4);
    EXPECT_EQ(id->bytes[8] >> 6, 2);
    seen.insert(uuid::to_string(*id));
  }
  // Any repeat among the 64 strings would shrink the set.
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
