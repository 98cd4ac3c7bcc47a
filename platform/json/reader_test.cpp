/*
 * Tests json::parse end to end by turning each result into one string: the error's text with "at
 * line L column C", or "ok " followed by json::write of the value. The message table runs once for
 * each set of string loops the processor supports, so the SSE2 and AVX2 paths must give the same
 * messages and positions, including for long strings that are read in blocks. Other tests check
 * that unsigned, signed and floating numbers stay distinct, that nesting stops at 127 levels, and
 * that floats round exactly as strtod does.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/string_text.hpp"

namespace {

// Putting success and failure into one string lets a single table hold both kinds of expectation.
std::string outcome(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return v.error().text();
  return "ok " + json::write(*v);
}

TEST(JsonReader, MessagesAndPositions) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[,1]", "expected value at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"a\\u12G4\"", "invalid escape at line 1 column 8"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"fals3", "expected ident at line 1 column 5"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[\n1,\n  x]", "expected value at line 3 column 3"},
      {"[1,\n", "EOF while parsing a value at line 2 column 0"},
      {"+1", "expected value at line 1 column 1"},
      {"{}  \n", "ok {}"},
      {" [1, -2, 3.5, true, false, null, \"s\"] ", "ok [1,-2,3.5,true,false,null,\"s\"]"},
      {"{\"b\":1,\"a\":2,\"b\":3}", "ok {\"a\":2,\"b\":3}"},
      {"\"\\ud83d\\ude00\\/\\b\\f\\n\\r\\t\\\"\\\\\"", "ok \"\xF0\x9F\x98\x80/\\b\\f\\n\\r\\t\\\"\\\\\""},
      {"18446744073709551615", "ok 18446744073709551615"},
      {"18446744073709551616", "ok 1.8446744073709552e+19"},
      {"-9223372036854775808", "ok -9223372036854775808"},
      {"-9223372036854775809", "ok -9.223372036854776e+18"},
      {"-0", "ok -0.0"},
      {"1e-400", "ok 0.0"},
      {"1.0", "ok 1.0"},
      {"1E2", "ok 100.0"},
      // Long strings with escapes, read in blocks: the same messages and places.
      {"\"" + std::string(40, 'a') + "\\n" + std::string(40, 'b') + "\x01" + std::string(20, 'c') + "\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 84"},
      {"\"" + std::string(40, 'a') + "\\n" + std::string(40, 'b'), "EOF while parsing a string at line 1 column 83"},
      {"\"\\n\\n\\n" + std::string(100, 'x') + "\\q\"", "invalid escape at line 1 column 109"},
      {"\"" + std::string(20, 'a') + "\\n" + std::string(20, 'b') + "\xc3" + std::string(20, 'c') + "\"",
       "invalid unicode code point at line 1 column 65"},
      {"\"\\n\xe2\x82\"", "invalid unicode code point at line 1 column 6"},
      {"\"" + std::string(33, 'x') + "\\u00e9" + std::string(70, 'y') + "\\ud83d\\ude00z\\t\"",
       "ok \"" + std::string(33, 'x') + "\xC3\xA9" + std::string(70, 'y') + "\xF0\x9F\x98\x80z\\t\""},
      {"\"" + std::string(63, 'a') + "\\\\" + std::string(100, 'b') + "\" ",
       "ok \"" + std::string(63, 'a') + "\\\\" + std::string(100, 'b') + "\""},
      {"\"" + std::string(70, 'a') + "\\t" + std::string(70, 'b') + "\x02\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 144"},
      {"[\"" + std::string(150, 'a') + "\\n\xE9" + std::string(150, 'b') + "\"]", "invalid unicode code point at line 1 column 306"},
  };
  // With each set of string loops the processor runs.
  std::vector<const json::string_text::Loops*> loops{&json::string_text::sse2()};
  // avx2() returns null when the processor lacks AVX2, so on such a machine only the SSE2 pass
  // runs.
  if (json::string_text::avx2()) loops.push_back(json::string_text::avx2());
  for (const auto* set : loops) {
    // use() replaces the process-wide choice that text() would otherwise make on first call.
    // Nothing restores it, so later tests in the process keep the last set chosen here.
    json::string_text::use(*set);
    for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.want) << c.text;
  }
}

// Integer text without a sign reads as uint64, with a minus sign as int64, and any fraction or
// exponent as double. Values of different kinds compare unequal even when they are numerically
// equal, while whitespace has no effect on equality.
TEST(JsonReader, NumberKindsStayApart) {
  EXPECT_TRUE(std::holds_alternative<std::uint64_t>(json::parse("1")->v));
  EXPECT_TRUE(std::holds_alternative<std::int64_t>(json::parse("-1")->v));
  EXPECT_TRUE(std::holds_alternative<double>(json::parse("1.0")->v));
  EXPECT_NE(*json::parse("1"), *json::parse("1.0"));
  EXPECT_EQ(*json::parse("[1]"), *json::parse(" [ 1 ] "));
}

// At 127 levels the parse succeeds. The 128th opening bracket fails and is reported at its own
// column, 128.
TEST(JsonReader, NestingLimit) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(json::parse(ok).has_value());
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(json::parse(deep).error().text(), "recursion limit exceeded at line 1 column 128");
  // Objects count toward the same depth as arrays; only the message is compared here.
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  EXPECT_EQ(json::parse(objects).error().message, "recursion limit exceeded");
  // Far deeper input fails the same way, without exhausting the stack.
  EXPECT_EQ(json::parse(std::string(1'000'000, '[')).error().message, "recursion limit exceeded");
}

// The texts include the smallest normal and the smallest subnormal double, the largest finite
// double, 2^53+1 (a tie that must round to even), and an integer too long for u64, which therefore
// reads as a double.
TEST(JsonReader, FloatsAreCorrectlyRounded) {
  for (const char* text : {"0.1", "2.2250738585072014e-308", "4.9e-324", "1.7976931348623157e308",
                           "9007199254740993.0", "0.30000000000000004", "123456789012345678901234567890"}) {
    auto v = json::parse(text);
    // A failing ASSERT leaves the whole test, which keeps std::get from throwing on a non-double.
    ASSERT_TRUE(v && std::holds_alternative<double>(v->v)) << text;
    EXPECT_EQ(std::get<double>(v->v), std::strtod(text, nullptr)) << text;
  }
}

}  // namespace
