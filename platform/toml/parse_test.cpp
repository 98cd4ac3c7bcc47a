/*
 * Unit tests for the TOML reader and its helpers. Each test feeds literal text to parse or to a
 * converter, then checks spans, kinds, canonical text, error messages or spliced output. Spans are
 * half-open byte ranges into the source, as the first test's offsets show. Positions meant for
 * people go through line_column and render_at.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/toml/toml.hpp"

namespace toml {
namespace {

// Returns the parsed document. On a refusal it records a test failure carrying the parser's
// message and returns an empty Document, so the test keeps running.
Document parsed(std::string text) {
  auto doc = parse(std::move(text));
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message);
  return doc ? std::move(*doc) : Document{};
}

TEST(TomlParse, SpansOfKeysAndValues) {
  // The header "[tui]" covers bytes 0..5 and the key starts at 6, after the newline. The value
  // 65536 starts at 15, after "gutter = ".
  Document doc = parsed("[tui]\ngutter = 65536\n");
  const Entry* tui = doc.root.find("tui");
  ASSERT_NE(tui, nullptr);
  EXPECT_EQ(tui->value.span, (Span{0, 5}));
  const Entry* gutter = tui->value.find("gutter");
  ASSERT_NE(gutter, nullptr);
  EXPECT_EQ(gutter->key_span(), (Span{6, 12}));
  EXPECT_EQ(gutter->value.span, (Span{15, 20}));
  EXPECT_EQ(gutter->value.text, "65536");
  LineColumn lc = line_column(doc.source, gutter->value.span.start);
  EXPECT_EQ(lc.line, 2u);
  EXPECT_EQ(lc.column, 10u);
}

TEST(TomlParse, TablesKeepKeysInByteOrderAndRecordEveryKeyOccurrence) {
  // The keys are written out of order on purpose.
  Document doc = parsed("b = 1\nB = 2\n_ = 3\na = 4\n[t.u]\n[t]\nx = 1\n");
  std::vector<std::string> keys;
  for (const Entry& e : doc.root.entries) keys.push_back(e.key);
  // Entries come back sorted by byte value, not as written: in ASCII, uppercase B and underscore
  // sort before lowercase letters.
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "_", "a", "b", "t"}));
  // The key t occurs twice, inside the [t.u] header and as [t] itself, so its entry keeps both key
  // spans. The two headers give two sections.
  EXPECT_EQ(doc.root.find("t")->key_spans.size(), 2u);
  EXPECT_EQ(doc.sections.size(), 2u);
}

TEST(TomlParse, NumbersStayAsWritten) {
  // Number literals keep their written text, with underscores, sign and exponent. convert_integer
  // makes a value from that text only when asked.
  Document doc = parsed("a = 0xdead_BEEF\nb = -1_000\nc = 6.02e+23\n");
  EXPECT_EQ(doc.root.find("a")->value.kind, Kind::Integer);
  EXPECT_EQ(doc.root.find("a")->value.text, "0xdead_BEEF");
  EXPECT_EQ(convert_integer("0xdead_BEEF").decimal(), "3735928559");
  EXPECT_EQ(doc.root.find("b")->value.text, "-1_000");
  EXPECT_EQ(doc.root.find("c")->value.kind, Kind::Float);
  EXPECT_EQ(doc.root.find("c")->value.text, "6.02e+23");
}

TEST(TomlNumber, IntegerClassification) {
  struct Case {
    const char* literal;
    IntegerFit fit;
    const char* decimal;
  };
  // The cases sit on each boundary between classes. 2^63-1 and -2^63 are the last I64, 2^63 to
  // 2^64-1 are U64, and 2^64 or -2^63-1 move to I128. 2^127 to 2^128-1 are U128, and 2^128 or
  // -2^127-1 overflow.
  const Case cases[] = {
      {"9223372036854775807", IntegerFit::I64, "9223372036854775807"},
      {"-9223372036854775808", IntegerFit::I64, "-9223372036854775808"},
      {"9223372036854775808", IntegerFit::U64, "9223372036854775808"},
      {"18446744073709551615", IntegerFit::U64, "18446744073709551615"},
      {"18446744073709551616", IntegerFit::I128, "18446744073709551616"},
      {"-9223372036854775809", IntegerFit::I128, "-9223372036854775809"},
      {"170141183460469231731687303715884105728", IntegerFit::U128, "170141183460469231731687303715884105728"},
      {"340282366920938463463374607431768211455", IntegerFit::U128, "340282366920938463463374607431768211455"},
      {"340282366920938463463374607431768211456", IntegerFit::Overflow, ""},
      {"-170141183460469231731687303715884105729", IntegerFit::Overflow, ""},
      {"0b1111", IntegerFit::I64, "15"},
      {"0o777", IntegerFit::I64, "511"},
      {"-0", IntegerFit::I64, "0"},
  };
  for (const Case& c : cases) {
    Integer n = convert_integer(c.literal);
    EXPECT_EQ(n.fit, c.fit) << c.literal;
    // An overflowing literal has no decimal text, so only its class is compared.
    if (c.fit != IntegerFit::Overflow) {
      EXPECT_EQ(n.decimal(), c.decimal);
    }
  }
}

TEST(TomlNumber, FloatConversionAndDisplay) {
  // Magnitudes beyond double range are refused, while an underflow such as 1e-999 becomes zero.
  EXPECT_FALSE(convert_float("1e999").has_value());
  EXPECT_FALSE(convert_float("-1e400").has_value());
  EXPECT_EQ(*convert_float("1e-999"), 0.0);
  EXPECT_TRUE(std::isinf(*convert_float("inf")));
  EXPECT_TRUE(std::isinf(*convert_float("-inf")));
  EXPECT_TRUE(std::isnan(*convert_float("nan")));
  EXPECT_EQ(*convert_float("1_000.5"), 1000.5);
  struct Case {
    double v;
    const char* text;
  };
  const Case cases[] = {{2.0, "2.0"},          {1e20, "100000000000000000000.0"}, {0.1, "0.1"},
                        {1e-7, "0.0000001"},   {-3.5, "-3.5"},                   {HUGE_VAL, "inf"},
                        {-HUGE_VAL, "-inf"},   {std::nan(""), "NaN"},            {123456.789, "123456.789"},
                        {0.0, "0.0"},          {-0.0, "-0.0"}};
  // In these cases float_display writes positional digits instead of an exponent (1e20, 1e-7) and
  // keeps a fractional part even on whole numbers and on zero. The sign of negative zero is kept.
  for (const Case& c : cases) EXPECT_EQ(float_display(c.v), c.text);
}

TEST(TomlDateTime, KindsAndCanonicalText) {
  Document doc = parsed(
      "a = 1979-05-27T07:32:00Z\nb = 1979-05-27 07:32:00.500-07:00\nc = 1979-05-27T07:32:00\n"
      "d = 1979-05-27\ne = 07:32:00.123456789\n");
  // datetime.text() gives the canonical form, while value.text keeps the source.
  auto text = [&](const char* k) { return doc.root.find(k)->value.datetime.text(); };
  EXPECT_EQ(doc.root.find("a")->value.kind, Kind::DateTime);
  EXPECT_EQ(text("a"), "1979-05-27T07:32:00Z");
  // The space separator becomes T and the fraction .500 is trimmed to .5.
  EXPECT_EQ(text("b"), "1979-05-27T07:32:00.5-07:00");
  EXPECT_EQ(text("c"), "1979-05-27T07:32:00");
  EXPECT_EQ(text("d"), "1979-05-27");
  EXPECT_EQ(text("e"), "07:32:00.123456789");
  EXPECT_EQ(doc.root.find("b")->value.text, "1979-05-27 07:32:00.500-07:00");
}

TEST(TomlDateTime, RefusalsNameThePieceAndTheExpectation) {
  EXPECT_EQ(parse_datetime("1979-13-01").error().message(), "invalid month, expected month between 01 and 12");
  EXPECT_EQ(parse_datetime("1979").error().message(), "invalid date, expected `-` (YYYY-MM) or `:` (HH:MM)");
  EXPECT_EQ(parse_datetime("1979-05-27x").error().message(), "invalid datetime");
  // 2000 is a leap year. 1900 is divisible by 100 but not by 400, so it is not, and its February
  // 29 is refused.
  EXPECT_TRUE(parse_datetime("2000-02-29").has_value());
  EXPECT_FALSE(parse_datetime("1900-02-29").has_value());
}

TEST(TomlParse, DeepNestingIsAnErrorNotACrash) {
  // An unbounded reader would recurse once per bracket. Here the input is refused with a message
  // that mentions nesting.
  std::string arrays = "a = " + std::string(100000, '[') + std::string(100000, ']') + "\n";
  auto r = parse(arrays);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("nesting"), std::string::npos);
  std::string inline_tables = "a = ";
  for (int i = 0; i < 100000; ++i) inline_tables += "{b = ";
  EXPECT_FALSE(parse(inline_tables).has_value());
  std::string header = "[k";
  for (int i = 0; i < 100000; ++i) header += ".k";
  EXPECT_FALSE(parse(header + "]\n").has_value());
  // Arrays nested kMaxDepth - 1 deep stay within the limit and parse.
  std::string ok = "a = " + std::string(kMaxDepth - 1, '[') + std::string(kMaxDepth - 1, ']') + "\n";
  EXPECT_TRUE(parse(ok).has_value());
}

// Ten times the digits cost about ten times as much processor time, not a hundred times.
TEST(TomlParse, HugeIntegerLiteralIsLinear) {
  // Builds "a = 1" followed by digits - 1 zeros. Each run checks that the literal overflows every
  // integer class, and the function returns the least processor time of three runs.
  auto seconds = [](std::size_t digits) {
    std::string text = "a = 1" + std::string(digits - 1, '0') + "\n";
    double least = 1e9;
    for (int run = 0; run < 3; ++run) {  // the least of three drops a cold or preempted run
      std::clock_t start = std::clock();
      Document doc = parsed(text);
      EXPECT_EQ(convert_integer(doc.root.find("a")->value.text).fit, IntegerFit::Overflow);
      least = std::min(least, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    }
    return least;
  };
  double small = seconds(100'000), large = seconds(1'000'000);
  // Ten times the input may take up to thirty times as long plus 50 ms of slack. Quadratic growth,
  // about a hundredfold, would still fail.
  EXPECT_LT(large, small * 30 + 0.05);
}

TEST(TomlParse, ErrorsCarryAPositionAndRender) {
  std::string text = "a = 1\na = 2\n";
  auto r = parse(text);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "duplicate key `a`");
  EXPECT_EQ(render_at(text, r.error().span, r.error().message),
            "TOML parse error at line 2, column 1\n  |\n2 | a = 2\n  | ^\nduplicate key `a`\n");
  auto bad = parse("a = \"\xff\"\n");
  ASSERT_FALSE(bad.has_value());
  // Byte 0xFF is not valid UTF-8, and the error starts at it: offset 5, just after the opening
  // quote.
  EXPECT_EQ(bad.error().span.start, 5u);
}

TEST(TomlEdit, SplicesLeaveOtherBytesAlone) {
  std::string text = "# head\n[tenacity] # why\ndefault = 'relaxed'   # old\n[tenacity.families]\ngo = \"standard\"\n";
  Document doc = parsed(text);
  // Renaming tenacity rewrites both headers that name it, leaving the comments and spacing alone.
  auto renamed = rename_key(doc, {std::string("tenacity")}, "initiative");
  ASSERT_TRUE(renamed.has_value());
  EXPECT_EQ(*renamed,
            "# head\n[initiative] # why\ndefault = 'relaxed'   # old\n[initiative.families]\ngo = \"standard\"\n");
  auto replaced = replace_value(doc, {std::string("tenacity"), std::string("default")}, string_text("patient"));
  ASSERT_TRUE(replaced.has_value());
  // The replaced value is written with double quotes, and the spaces and comment after it stay.
  EXPECT_EQ(*replaced, "# head\n[tenacity] # why\ndefault = \"patient\"   # old\n[tenacity.families]\ngo = \"standard\"\n");
  auto removed = remove_key(doc, {std::string("tenacity"), std::string("default")});
  ASSERT_TRUE(removed.has_value());
  // Removing a key drops its whole line, including its trailing comment.
  EXPECT_EQ(*removed, "# head\n[tenacity] # why\n[tenacity.families]\ngo = \"standard\"\n");
  EXPECT_EQ(key_text("a b"), "\"a b\"");
  EXPECT_EQ(key_text("ok-key_1"), "ok-key_1");
  EXPECT_EQ(string_text("q\"\\\n\x01"), "\"q\\\"\\\\\\n\\u0001\"");
}

TEST(TomlParse, VersionOneOneAdditionsAndTheirSpans) {
  std::string text = "t = {\n  s = \"\\e[0m\\xE9\",  # c\n  w = 1979-05-27 07:32Z,\n}\nh = 07:05\n";
  // Version 1.0 refuses this text, which uses 1.1 features: \e and \x escapes, newlines, comments
  // and a trailing comma inside an inline table, and times without seconds.
  EXPECT_EQ(parse(text).error().message, "invalid key");
  auto doc = parse(text, Version::v1_1);
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  EXPECT_EQ(doc->version, Version::v1_1);
  const Entry* t = doc->root.find("t");
  ASSERT_NE(t, nullptr);
  // The inline table spans from its { at byte 4 to just past the } at byte 55, across four lines.
  EXPECT_EQ(t->value.span, (Span{4, 56}));
  EXPECT_EQ(t->value.find("s")->value.text, "\x1B[0m\xC3\xA9");
  const Value& w = t->value.find("w")->value;
  EXPECT_EQ(w.text, "1979-05-27 07:32Z");
  EXPECT_EQ(w.datetime.text(), "1979-05-27T07:32:00Z");
  // A 1.1 time without seconds gets zero seconds and a zero fraction.
  EXPECT_EQ(doc->root.find("h")->value.datetime.time, (Time{7, 5, 0, 0}));
  // Edits of a 1.1 document are checked as 1.1.
  auto edited = replace_value(*doc, {std::string("h")}, "08:00");
  ASSERT_TRUE(edited.has_value()) << edited.error().message;
  EXPECT_EQ(edited->substr(edited->size() - 10), "h = 08:00\n");
  Document plain = parsed("h = 07:05:00\n");
  // The same replacement is refused for a 1.0 document, because 1.0 requires seconds in a time.
  EXPECT_FALSE(replace_value(plain, {std::string("h")}, "08:00").has_value());
  auto bad_hex = parse("s = \"\\x4\"\n", Version::v1_1);
  ASSERT_FALSE(bad_hex.has_value());
  EXPECT_EQ(bad_hex.error().message, "invalid hex escape");
  // With one hex digit, the closing quote stops the escape. The span runs from the backslash at 5
  // to just past that quote, at 9.
  EXPECT_EQ(bad_hex.error().span, (Span{5, 9}));
}

}  // namespace
}  // namespace toml
