/*
 * Tests identifier quoting, placeholder lists and the table-name rule with concrete inputs.
 */
#include <gtest/gtest.h>

#include "dorv-data/src/ingest/quote.hpp"

namespace {

using namespace dorv_data::ingest;

TEST(DataIngest, QuoteIdentAndPlaceholders) {
  EXPECT_EQ(quote_ident("t"), "\"t\"");
  EXPECT_EQ(quote_ident(""), "\"\"");
  // The input has three double quotes. Each is doubled, and the whole is wrapped in one more pair.
  EXPECT_EQ(quote_ident("a\"b\"\""), "\"a\"\"b\"\"\"\"\"");
  EXPECT_EQ(quote_ident("x.y z"), "\"x.y z\"");
  EXPECT_EQ(numbered_placeholders(0), "");
  EXPECT_EQ(numbered_placeholders(1), "?1");
  EXPECT_EQ(numbered_placeholders(3), "?1, ?2, ?3");
}

TEST(DataIngest, TableNameRule) {
  // Near misses such as "__datasets2" and "sqlite_x" pass. Only the registry name itself, in any
  // case, is refused.
  for (std::string_view ok : {"t", "my table", "x.y", "Ünïcode", "__datasets2", "sqlite_x"})
    EXPECT_TRUE(check_table_name(ok).has_value()) << ok;
  // The length 3 is given so the embedded NUL stays in the view instead of ending it.
  for (std::string_view bad : {std::string_view(""), std::string_view("a\"b"), std::string_view("a\0b", 3),
                               std::string_view("__datasets"), std::string_view("__DataSets")})
    EXPECT_FALSE(check_table_name(bad).has_value()) << bad;
}

}  // namespace
