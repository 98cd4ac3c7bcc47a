/*
 * Checks the two pure summary helpers against fixed inputs. dtype_from_declared is tried over
 * spellings, padding, prefixes and non-ASCII white space, and describe over zero, one and four
 * values.
 */
#include <gtest/gtest.h>

#include "dorv-data/src/summary/summary.hpp"

namespace {

using dorv_data::Dtype;
using namespace dorv_data::summary;

TEST(DataSummary, DtypeFromDeclared) {
  // BIGINT and SMALLINT expect text because matching is by leading prefix, not by SQLite's
  // affinity rules.
  struct Case {
    const char* declared;
    Dtype want;
  } cases[] = {{"", Dtype::text},         {"  ", Dtype::text},          {"INT", Dtype::integer},
               {" int ", Dtype::integer}, {"integer", Dtype::integer},  {"INT8", Dtype::integer},
               {"BIGINT", Dtype::text},   {"SMALLINT", Dtype::text},    {"REAL", Dtype::real},
               {"rea", Dtype::real},      {"FLOAT", Dtype::real},       {"double precision", Dtype::real},
               {"NUMERIC", Dtype::text},  {"DECIMAL(10,2)", Dtype::text}, {"FLO", Dtype::text},
               {"IN", Dtype::text},       {"TEXT", Dtype::text},        {"\u3000int\u00a0", Dtype::integer},
               {"\u2028REAL", Dtype::real}};
  // Streaming the declared text names the failing case in the report.
  for (const auto& c : cases) EXPECT_EQ(dtype_from_declared(c.declared), c.want) << c.declared;
}

TEST(DataSummary, Describe) {
  // An empty span returns the default-constructed statistics unchanged.
  auto none = describe({});
  EXPECT_EQ(none.count, 0u);
  EXPECT_EQ(none.mean, 0.0);
  EXPECT_EQ(none.std, 0.0);
  EXPECT_EQ(none.max, 0.0);

  std::vector<double> one{5.0};
  auto d1 = describe(one);
  EXPECT_EQ(d1.count, 1u);
  EXPECT_EQ(d1.mean, 5.0);
  EXPECT_EQ(d1.std, 0.0);
  for (double v : {d1.min, d1.q25, d1.q50, d1.q75, d1.max}) EXPECT_EQ(v, 5.0);

  // The quartiles interpolate, so q25 lies a quarter of the way from 1 toward 2 plus half a step:
  // position 0.75 gives 1.75.
  std::vector<double> four{1, 2, 3, 4};
  auto d4 = describe(four);
  EXPECT_EQ(d4.count, 4u);
  EXPECT_EQ(d4.mean, 2.5);
  // This is sqrt(5/3): the squared deviations 2.25+0.25+0.25+2.25 sum to 5, divided by n−1 = 3.
  EXPECT_EQ(d4.std, 1.2909944487358056);
  EXPECT_EQ(d4.q25, 1.75);
  EXPECT_EQ(d4.q50, 2.5);
  EXPECT_EQ(d4.q75, 3.25);
  EXPECT_EQ(d4.min, 1.0);
  EXPECT_EQ(d4.max, 4.0);
}

}  // namespace
