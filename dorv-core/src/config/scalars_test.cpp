/*
 * Feeds single literals and small documents to the scalar readers, the generic TOML reader and the
 * table cursors, and compares each outcome text ("ok" or the error message) with a fixed
 * expectation. Document-form and tree-form readers get separate tables because they report some
 * literals differently. A timing test checks that huge integer literals fail in linear time, and
 * further tests pin the error position, the path and the escaping of quoted strings.
 */
#include <gtest/gtest.h>

#include <functional>

#include "dorv-core/src/config/config_test_support.hpp"
#include "dorv-core/src/config/scalars.hpp"
#include "dorv-core/src/config/table_cursor.hpp"
#include "dorv-core/src/testing/cpu_time.hpp"

namespace dorv_core::config {
namespace {

using testing::document;
using testing::outcome;
using testing::Single;
using testing::tree;

// Runs of 41, 30 and 40 nines. Thirty digits fit a signed 128-bit integer and so reach the type
// check, while 40 and 41 digits exceed both 128-bit ranges and fail as an overflow.
const std::string k41 = "99999999999999999999999999999999999999999";
const std::string k30 = "999999999999999999999999999999";
const std::string k40 = "9999999999999999999999999999999999999999";

// One row: the literal, a reader turned into its outcome text, and the expected text.
struct DocumentCase {
  std::string value;
  std::function<std::string(const toml::Value&)> read;
  std::string expected;
};

// Wraps a document reader so that its result, whatever its type, becomes the comparable outcome
// text.
template <class F>
std::function<std::string(const toml::Value&)> doc(F f) {
  return [f](const toml::Value& v) { return outcome(f(v)); };
}

TEST(ConfigScalars, DocumentReaders) {
  const auto u16 = doc(read_u16_from_document), u32 = doc(read_u32_from_document), u64 = doc(read_u64_from_document),
             usize = doc(read_usize_from_document), f64 = doc(read_f64_from_document),
             boolean = doc(read_bool_from_document), string = doc(read_string_from_document),
             path = doc(read_path_from_document), skip = doc(skip_value_from_document);
  // Integers past u64 are reported "as i128", and those past i128 but inside the unsigned 128-bit
  // range "as u128", as the 39-digit row shows. Floats are written back normalised: 1e20 appears
  // as 100000000000000000000.0, +inf as inf and nan as NaN. A date-time reaches the document
  // readers as a map.
  const DocumentCase cases[] = {
      {"4294967295", u32, "ok"},
      {"4294967296", u32, "invalid value: integer `4294967296`, expected u32"},
      {"-1", u32, "invalid value: integer `-1`, expected u32"},
      {"3.0", u32, "invalid type: floating point `3.0`, expected u32"},
      {"\"7\"", u32, "invalid type: string \"7\", expected u32"},
      {"18446744073709551616", u32, "invalid type: integer `18446744073709551616` as i128, expected u32"},
      {"-" + k30, u32, "invalid type: integer `-" + k30 + "` as i128, expected u32"},
      {"300000000000000000000000000000000000000", u32,
       "invalid type: integer `300000000000000000000000000000000000000` as u128, expected u32"},
      {k40, u32, "integer number overflowed"},
      {"1e999", u32, "floating-point number overflowed"},
      {"true", u32, "invalid type: boolean `true`, expected u32"},
      {"[1]", u32, "invalid type: sequence, expected u32"},
      {"{ a = 1 }", u32, "invalid type: map, expected u32"},
      {"1979-05-27", u32, "invalid type: map, expected u32"},
      {"0x10", u32, "ok"},
      {"65535", u16, "ok"},
      {"18446744073709551615", u16, "invalid value: integer `18446744073709551615`, expected u16"},
      {"2.0", u16, "invalid type: floating point `2.0`, expected u16"},
      {"1e20", u16, "invalid type: floating point `100000000000000000000.0`, expected u16"},
      {k30, u16, "invalid type: integer `" + k30 + "` as i128, expected u16"},
      {"18446744073709551615", u64, "ok"},
      {"18446744073709551615", usize, "ok"},
      {"-1", usize, "invalid value: integer `-1`, expected usize"},
      {"3", f64, "ok"},
      {"inf", f64, "ok"},
      {"nan", f64, "ok"},
      {"1e400", f64, "floating-point number overflowed"},
      {"18446744073709551616", f64, "invalid type: integer `18446744073709551616` as i128, expected f64"},
      {"\"x\"", f64, "invalid type: string \"x\", expected f64"},
      {"\"true\"", boolean, "invalid type: string \"true\", expected a boolean"},
      {"1", boolean, "invalid type: integer `1`, expected a boolean"},
      {"1e999", boolean, "floating-point number overflowed"},
      {"42", string, "invalid type: integer `42`, expected a string"},
      {"-inf", string, "invalid type: floating point `-inf`, expected a string"},
      {"inf", string, "invalid type: floating point `inf`, expected a string"},
      {"+inf", u32, "invalid type: floating point `inf`, expected u32"},
      {"nan", string, "invalid type: floating point `NaN`, expected a string"},
      {"1979-05-27T07:32:00Z", string, "invalid type: map, expected a string"},
      {"1979-05-27T07:32:00Z", path, "invalid type: map, expected path string"},
      {"\"\"", path, "ok"},
      {k41, skip, "integer number overflowed"},
      {"[1, [2, { x = 1e999 }]]", skip, "floating-point number overflowed"},
      {"inf", skip, "ok"},
      {"18446744073709551615", skip, "ok"},
  };
  // Each literal is parsed on its own, and the streamed literal names the failing row.
  for (const DocumentCase& c : cases) {
    Single s(c.value);
    EXPECT_EQ(c.read(s.value()), c.expected) << c.value;
  }
}

// Ten times the digits cost about ten times as much, not a hundred times.
TEST(ConfigScalars, HugeLiteralsFailInLinearTime) {
  // Builds a table whose first key holds a huge 1 followed by zeros and whose second holds a huge
  // 2 followed by fives. Skipping, a u32 read and the generic reader must then each fail on
  // overflow.
  auto seconds = [](std::size_t digits) {
    return dorv_core::testing::least_cpu_seconds([&] {
      toml::Document d = document("[t]\nignored = 1" + std::string(digits, '0') + "\nkept = 2" + std::string(digits, '5') + "\n");
      const toml::Value& t = d.root.find("t")->value;
      EXPECT_EQ(outcome(skip_value_from_document(t)), "integer number overflowed");
      EXPECT_EQ(outcome(read_u32_from_document(t.find("kept")->value)), "integer number overflowed");
      EXPECT_EQ(outcome(read_toml_table_from_document(d.root)), "integer number overflowed");
    });
  };
  // One hundred thousand digits against a million: allowing thirty times the time plus 50 ms lets
  // a linear cost (about ten times) pass, but not a quadratic one (about a hundred times).
  double small = seconds(100'000), large = seconds(1'000'000);
  EXPECT_LT(large, small * 30 + 0.05);
}

TEST(ConfigScalars, ErrorsCarryTheInnermostPosition) {
  // The overflow sits inside an array, an inner array and an inline table. The error keeps the
  // five-character span of the inner literal and a path of just x, with nothing added for the
  // array positions.
  Single s("[1, [2, { x = 1e999 }]]");
  auto r = skip_value_from_document(s.value());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().position(), (toml::Span{18, 23}));
  EXPECT_EQ(r.error().path(), std::vector<std::string>{"x"});
}

TEST(ConfigScalars, FoundStringsAreEscaped) {
  Single s("\"q\\\"b\\\\t\\tn\\nz\\u0000c\\u0001d\\u0085\"");
  EXPECT_EQ(outcome(read_u16_from_document(s.value())),
            "invalid type: string \"q\\\"b\\\\t\\tn\\nz\\0c\\u{1}d\\u{85}\", expected u16");
}

TEST(ConfigScalars, ValueTreeReaders) {
  struct Case {
    std::string value;
    std::function<std::string(toml::Node&)> read;
    std::string expected;
  };
  auto tv = [](auto f) { return std::function<std::string(toml::Node&)>([f](toml::Node& n) { return outcome(f(n)); }); };
  const auto u16 = tv(read_u16_from_value), u32 = tv(read_u32_from_value), usize = tv(read_usize_from_value),
             f64 = tv(read_f64_from_value), string = tv(read_string_from_value), list = tv(read_string_list_from_value);
  // Unlike in the document form, a date-time reaches a tree u32 reader as a string and a tree
  // string reader accepts it; a float such as 2.0 is still refused as an integer.
  const Case cases[] = {
      {"65535", u16, "ok"},
      {"65536", u16, "invalid value: integer `65536`, expected u16"},
      {"-1", usize, "invalid value: integer `-1`, expected usize"},
      {"4294967296", u32, "invalid value: integer `4294967296`, expected u32"},
      {"1979-05-27T07:32:00Z", u32, "invalid type: string \"1979-05-27T07:32:00Z\", expected u32"},
      {"2.5", u32, "invalid type: floating point `2.5`, expected u32"},
      {"2.0", u32, "invalid type: floating point `2.0`, expected u32"},
      {"1e20", u32, "invalid type: floating point `100000000000000000000.0`, expected u32"},
      {"nan", u32, "invalid type: floating point `NaN`, expected u32"},
      {"2", f64, "ok"},
      {"1979-05-27T07:32:00Z", string, "ok"},
      {"[\"a\", 1]", list, "invalid type: integer `1`, expected a string"},
      {"\"a\"", list, "invalid type: string \"a\", expected a sequence"},
      {"{}", list, "invalid type: map, expected a sequence"},
  };
  for (const Case& c : cases) {
    Single s(c.value);
    EXPECT_EQ(c.read(s.tree_value()), c.expected) << c.value;
  }
  // A date-time written with a space separator and a .500 fraction becomes text with a T and the
  // fraction cut to .5.
  Single dt("1979-05-27 07:32:00.500Z");
  EXPECT_EQ(*read_string_from_value(dt.tree_value()), "1979-05-27T07:32:00.5Z");
  Single two("2");
  EXPECT_EQ(*read_f64_from_value(two.tree_value()), 2.0);
  Single dates("[1979-05-27, \"x\"]");
  EXPECT_EQ(*read_string_list_from_value(dates.tree_value()), (std::vector<std::string>{"1979-05-27", "x"}));
}

TEST(ConfigScalars, GenericValueTree) {
  EXPECT_EQ(tree(""), toml::Node::empty_table());
  struct Case {
    std::string value;
    std::string expected;
  };
  // The generic tree keeps integers in the signed 64-bit range: 2^63 - 1 passes and 2^63 is "too
  // large". A one-key table under $__toml_private_datetime becomes a date-time, and its string is
  // checked as one.
  const Case cases[] = {
      {"9223372036854775807", "ok"},
      {"9223372036854775808", "u64 value was too large"},
      {"18446744073709551616", "invalid type: integer `18446744073709551616` as i128, expected any valid TOML value"},
      {k41, "integer number overflowed"},
      {"1e999", "floating-point number overflowed"},
      {"{ \"$__toml_private_datetime\" = \"1979-05-27T07:32:00Z\" }", "ok"},
      {"{ \"$__toml_private_datetime\" = \"1979-13-27\" }", "invalid month, expected month between 01 and 12"},
      {"{ \"$__toml_private_datetime\" = \"soon\" }", "invalid year, expected four digits"},
      {"{ \"$__toml_private_datetime\" = 1 }", "invalid type: integer `1`, expected string containing a datetime"},
  };
  for (const Case& c : cases) {
    toml::Document d = document("v = " + c.value + "\n");
    EXPECT_EQ(outcome(read_toml_table_from_document(d.root)), c.expected) << c.value;
  }
  // Both a literal date-time and the private-key table yield a DateTime node.
  toml::Node dt = tree("a = 1979-05-27T07:32:00Z\nb = { \"$__toml_private_datetime\" = \"07:32:00\" }\n");
  EXPECT_EQ(dt.find("a")->kind, toml::Kind::DateTime);
  EXPECT_EQ(dt.find("a")->datetime.text(), "1979-05-27T07:32:00Z");
  EXPECT_EQ(dt.find("b")->kind, toml::Kind::DateTime);
  // A nested failure carries the table-and-key path, here t then v.
  toml::Document d = document("[t]\nv = 9223372036854775808\n");
  auto r = read_toml_table_from_document(d.root);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().path(), (std::vector<std::string>{"t", "v"}));
}

TEST(ConfigScalars, TableCursorSteps) {
  // The keys are written b, a, c but come out a, b, c, and a value step taken before any key fails
  // as missing.
  toml::Document d = document("b = \"two\"\na = 1\nc = 1e999\n");
  DocumentTableCursor cursor(d.root);
  EXPECT_EQ(outcome(skip_table_value(cursor)), "value is missing");
  EXPECT_EQ(next_table_key(cursor), "a");
  EXPECT_EQ(outcome(next_table_value_as_string(cursor)), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(next_table_key(cursor), "b");
  EXPECT_EQ(*next_table_value_as_toml(cursor), toml::Node::of_string("two"));
  EXPECT_EQ(next_table_key(cursor), "c");
  // A failed skip still consumes its entry, so the next key step reaches the end.
  auto skipped = skip_table_value(cursor);
  ASSERT_FALSE(skipped.has_value());
  EXPECT_EQ(skipped.error().path(), std::vector<std::string>{"c"});
  EXPECT_EQ(next_table_key(cursor), std::nullopt);

  toml::Node t = tree("x = 1\ny = \"s\"\n");
  TreeTableCursor tc(t);
  EXPECT_EQ(outcome(read_next_map_value(tc)), "value is missing");
  EXPECT_EQ(next_table_entry_from_value(tc), "x");
  auto bad = read_next_map_value(tc);
  ASSERT_FALSE(bad.has_value());
  // The tree cursor's error renders with an "in `x`" line after the message.
  EXPECT_EQ(bad.error().render(), "invalid type: integer `1`, expected a string\nin `x`\n");
  EXPECT_EQ(next_table_entry_from_value(tc), "y");
  EXPECT_EQ(*read_next_map_value(tc), "s");
}

}  // namespace
}  // namespace dorv_core::config
