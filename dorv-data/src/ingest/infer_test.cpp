/*
 * Tests the integer grammar at the 64-bit limits and against rejected forms. It also tests that
 * ColumnStats, fed cells in order, settles a column's type and counts its empty cells.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dorv-data/src/ingest/infer.hpp"

namespace {

using namespace dorv_data::ingest;

TEST(DataInfer, IntegerGrammar) {
  struct Case {
    const char* cell;
    std::optional<std::int64_t> want;
  } cases[] = {{"0", 0},
               {"007", 7},
               {"+5", 5},
               {"-0", 0},
               {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
               {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
               {"9223372036854775808", std::nullopt},
               {"-9223372036854775809", std::nullopt},
               {"+", std::nullopt},
               {"-", std::nullopt},
               {"", std::nullopt},
               {" 1", std::nullopt},
               {"1 ", std::nullopt},
               {"1_000", std::nullopt},
               {"0x1A", std::nullopt},
               {"1e3", std::nullopt},
               {"1.0", std::nullopt},
               {"+-1", std::nullopt},
               {"٣", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_integer(c.cell), c.want) << c.cell;
}

TEST(DataInfer, ColumnStatsDecideTheType) {
  using dorv_data::ColumnStats;
  using dorv_data::Dtype;
  // The cells are fed to one ColumnStats in order, then the chosen type and the null count are
  // compared.
  struct Case {
    std::vector<const char*> cells;
    Dtype want;
    std::uint64_t nulls;
  } cases[] = {{{}, Dtype::integer, 0},
               {{"", ""}, Dtype::integer, 2},
               {{"1", "", "-2"}, Dtype::integer, 1},
               {{"1", "2.5"}, Dtype::real, 0},
               {{"2.5", "1"}, Dtype::real, 0},
               {{"1", "9223372036854775808"}, Dtype::real, 0},
               {{"nan", ""}, Dtype::real, 1},
               {{"1", " "}, Dtype::text, 0},
               {{"1.5", "x", "2"}, Dtype::text, 0}};
  // Order does not decide the type: {"1", "2.5"} and {"2.5", "1"} both end as real.
  for (const auto& c : cases) {
    ColumnStats s;
    for (const char* cell : c.cells) s.observe(cell);
    // "9223372036854775808" overflows the integer grammar but fits the real one, so its column is
    // real. A single space fails both grammars, so that column is text. A column with no values,
    // or only empty ones, stays integer.
    EXPECT_EQ(s.dtype(), c.want);
    EXPECT_EQ(s.null_count, c.nulls);
  }
}

}  // namespace
