/*
 * Tests run one table of texts through both functions, each row holding either the expected value
 * or nothing. The two functions must agree on which texts are valid. NaN rows are checked
 * separately because NaN never compares equal.
 */
#include "platform/text/decimal_number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

TEST(TextDecimalNumber, Grammar) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    std::optional<double> want;
  } cases[] = {{"1", 1.0},       {"2.5", 2.5},      {"5.", 5.0},          {".5", 0.5},         {"1e3", 1000.0},
               {"1E+3", 1000.0}, {"-1e-3", -0.001}, {"+.5e1", 5.0},       {"-inf", -inf},      {"Infinity", inf},
               {"INF", inf},     {"1e999", inf},    {"-1e999", -inf},     {"1e-999", 0.0},     {"9223372036854775808", 9223372036854775808.0},
               {"007", 7.0},     {"4.9e-324", 4.9e-324},
               {"", std::nullopt}, {".", std::nullopt}, {"1e", std::nullopt}, {"e1", std::nullopt}, {"1.2.3", std::nullopt},
               {"0x1A", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1_0", std::nullopt},
               {"infin", std::nullopt}, {"nan(1)", std::nullopt}, {"+", std::nullopt}, {"1e+", std::nullopt},
               {"--1", std::nullopt}, {"1e3.5", std::nullopt}, {"\xd9\xa3", std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(text::parse_decimal_number(c.text), c.want) << c.text;
    EXPECT_EQ(text::is_decimal_number(c.text), c.want.has_value()) << c.text;
  }
  // Each NaN spelling, with or without a sign, must parse, and std::isnan is the test because NaN
  // is unequal to itself.
  for (const char* nan : {"nan", "NaN", "-NAN", "+nan"}) {
    auto v = text::parse_decimal_number(nan);
    ASSERT_TRUE(v.has_value()) << nan;
    EXPECT_TRUE(std::isnan(*v)) << nan;
    EXPECT_TRUE(text::is_decimal_number(nan)) << nan;
  }
}

}  // namespace
