#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/json/json.hpp"

namespace {

TEST(JsonWriter, CompactTextOfEveryKind) {
  json::Object o;
  o["z"] = json::Value(std::numeric_limits<std::int64_t>::min());
  o["a"] = json::Value(std::numeric_limits<std::uint64_t>::max());
  o["m"] = json::Value(json::Array{json::Value(nullptr), json::Value(true), json::Value(false), json::Value(0.5),
                                   json::Value("s"), json::Value(json::Object{})});
  EXPECT_EQ(json::write(json::Value(std::move(o))),
            R"({"a":18446744073709551615,"m":[null,true,false,0.5,"s",{}],"z":-9223372036854775808})");
  std::string out = "x";
  json::write(out, json::Value(json::Array{}));
  EXPECT_EQ(out, "x[]");
}

TEST(JsonWriter, FloatLayout) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"},       {0.00001, "0.00001"}, {1e15, "1000000000000000.0"}, {1e16, "1e+16"},
      {1.5e-7, "1.5e-7"}, {2.5e20, "2.5e+20"},  {-0.0, "-0.0"},               {0.0, "0.0"},
      {-3.25, "-3.25"},   {1e-6, "1e-6"},       {123.456, "123.456"},         {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "null"}, {std::nan(""), "null"},
  };
  for (auto [d, text] : cases) {
    std::string out;
    json::write_float(out, d);
    EXPECT_EQ(out, text);
  }
}

TEST(JsonWriter, Escapes) {
  std::string out;
  json::write_string(out, std::string_view("\x1f/\x7f\xc3\xa9\t\"\\\0", 9));
  EXPECT_EQ(out, "\"\\u001f/\x7f\xc3\xa9\\t\\\"\\\\\\u0000\"");
}

TEST(JsonValue, FoundDescriptions) {
  EXPECT_EQ(json::unexpected(json::Value(nullptr)), "null");
  EXPECT_EQ(json::unexpected(json::Value(false)), "boolean `false`");
  EXPECT_EQ(json::unexpected(json::Value(5)), "integer `5`");
  EXPECT_EQ(json::unexpected(json::Value(-5)), "integer `-5`");
  EXPECT_EQ(json::unexpected(json::Value(1.0)), "floating point `1.0`");
  EXPECT_EQ(json::unexpected(json::Value("a\"b\n\x01")), "string \"a\\\"b\\n\\u{1}\"");
  EXPECT_EQ(json::unexpected(json::Value("\xc2\x85\xc3\xa9\xff")), "string \"\\u{85}\xc3\xa9\xef\xbf\xbd\"");
  EXPECT_EQ(json::unexpected(json::Value(json::Array{})), "sequence");
  EXPECT_EQ(json::unexpected(json::Value(json::Object{})), "map");
  json::Value v = *json::parse(R"({"k":[1]})");
  ASSERT_NE(v.find("k"), nullptr);
  EXPECT_EQ(v.find("x"), nullptr);
  EXPECT_EQ(json::Value(1).find("k"), nullptr);
  EXPECT_EQ(json::Error{"m"}.text(), "m");
  EXPECT_EQ((json::Error{"m", true, 2, 3}.text()), "m at line 2 column 3");
}

}  // namespace
