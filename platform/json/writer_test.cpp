/*
 * Checks the JSON writer and value helpers against exact expected text. It covers compact output
 * for every value kind, the layout chosen for floating-point numbers, string escaping, and
 * appending after text already in the output string. It also checks the descriptions
 * `json::unexpected` gives of a found value, key lookup through `find`, and how an error's text
 * gains a position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/json/json.hpp"

namespace {

TEST(JsonWriter, CompactTextOfEveryKind) {
  json::Object o;
  // The signed minimum and the unsigned maximum must come out digit for digit, so neither integer
  // extreme may pass through a double.
  o["z"] = json::Value(std::numeric_limits<std::int64_t>::min());
  o["a"] = json::Value(std::numeric_limits<std::uint64_t>::max());
  o["m"] = json::Value(json::Array{json::Value(nullptr), json::Value(true), json::Value(false), json::Value(0.5),
                                   json::Value("s"), json::Value(json::Object{})});
  // Keys were inserted as z, a, m but are expected as a, m, z, so the text follows key order
  // rather than insertion order. No spaces appear anywhere.
  EXPECT_EQ(json::write(json::Value(std::move(o))),
            R"({"a":18446744073709551615,"m":[null,true,false,0.5,"s",{}],"z":-9223372036854775808})");
  // The two-argument form appends, so the "x" already there must survive.
  std::string out = "x";
  json::write(out, json::Value(json::Array{}));
  EXPECT_EQ(out, "x[]");
}

// Integral values keep ".0". Plain notation reaches 1e15 and 0.00001, while 1e16 and 1e-6 switch
// to exponents with no leading zeros. Negative zero keeps its sign, and infinity and NaN become
// null.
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
  // The length of 9 is given explicitly because the text holds an embedded NUL byte.
  json::write_string(out, std::string_view("\x1f/\x7f\xc3\xa9\t\"\\\0", 9));
  EXPECT_EQ(out, "\"\\u001f/\x7f\xc3\xa9\\t\\\"\\\\\\u0000\"");
}

// Texts longer than the writer's estimate of them (every byte escaped), strings across the
// pieces escaping works in, and appending after text already in the string.
TEST(JsonWriter, LongAndHeavilyEscapedStrings) {
  auto repeat = [](std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  // Each of the 20000 bytes grows to six characters, 120000 in all.
  const std::string controls(20000, '\x01');
  EXPECT_EQ(json::write(json::Value(json::Array{json::Value(controls), json::Value(1)})),
            "[\"" + repeat("\\u0001", 20000) + "\",1]");
  // Lengths around multiples of 4096 put the escaped bytes on either side of such boundaries.
  for (std::size_t n : {4095, 4096, 4097, 8192, 12289}) {
    std::string text(n, 'a');
    text[n - 1] = '"';
    text[n / 2] = '\n';
    std::string want = "\"" + std::string(n, 'a') + "\"";
    // The offset of 1 skips the opening quote. For n = 4095 the newline at 2047 becomes "\n" at
    // 2048.
    want.replace(1 + n / 2, 1, "\\n");
    // size() already counts the extra byte from the newline escape, so size() - 2 is still the
    // spot of the final input byte, just before the closing quote.
    want.replace(want.size() - 2, 1, "\\\"");
    std::string out = "prefix";
    out.reserve(8);
    json::write_string(out, text);
    EXPECT_EQ(out, "prefix" + want) << n;
    json::Object o;
    // The same text serves as key and value, so key escaping is checked too.
    o[text] = json::Value(text);
    EXPECT_EQ(json::write(json::Value(std::move(o))), "{" + want + ":" + want + "}") << n;
  }
  std::string out = "x";
  // A thousand appends go to one growing string, and each must leave the earlier text intact.
  for (int i = 0; i < 1000; ++i) json::write(out, json::Value(json::Array{json::Value(i), json::Value("\t")}));
  std::string want = "x";
  for (int i = 0; i < 1000; ++i) want += "[" + std::to_string(i) + ",\"\\t\"]";
  EXPECT_EQ(out, want);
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
  // find gives null both for an absent key and for a value that is not an object.
  EXPECT_EQ(json::Value(1).find("k"), nullptr);
  EXPECT_EQ(json::Error{"m"}.text(), "m");
  EXPECT_EQ((json::Error{"m", true, 2, 3}.text()), "m at line 2 column 3");
}

}  // namespace
