/*
 * Checks both renderings of ReadError: the message with its key path, and the positional form
 * built from a byte span and the attached document. It also checks the wording of expected-name
 * lists and a syntax error raised by parse_document.
 */
#include <gtest/gtest.h>

#include "dorv-core/src/config/config_test_support.hpp"
#include "dorv-core/src/config/record.hpp"
#include "dorv-core/src/config/scalars.hpp"

namespace dorv_core::config {
namespace {

using testing::document;
using testing::rendered;

TEST(ConfigReadError, KeyPathRendering) {
  EXPECT_EQ(ReadError("invalid type: map, expected u16").render(), "invalid type: map, expected u16\n");
  ReadError e("invalid value: integer `-1`, expected u32");
  // Keys are prefixed innermost first, the order in which an error leaves each enclosing table.
  e.prefix_key("max_retries").prefix_key("retry").prefix_key("fast").prefix_key("profiles");
  EXPECT_EQ(e.render(), "invalid value: integer `-1`, expected u32\nin `profiles.fast.retry.max_retries`\n");
  EXPECT_EQ(e.path(), (std::vector<std::string>{"profiles", "fast", "retry", "max_retries"}));
  ReadError dotted("missing field `name`");
  // A key that contains a dot is joined unchanged, so two keys render as the three-part path
  // a.b.x.
  dotted.prefix_key("x").prefix_key("a.b");
  EXPECT_EQ(dotted.render(), "missing field `name`\nin `a.b.x`\n");
  // A position without the document text renders with the path.
  ReadError placed("m");
  // Calling place without attach_document leaves render on the path form.
  placed.place({3, 4}).prefix_key("k");
  EXPECT_EQ(placed.render(), "m\nin `k`\n");
}

TEST(ConfigReadError, PositionalRendering) {
  toml::Document doc = document("[tui]\ngutter = 65536\n");
  const toml::Value& gutter = doc.root.find("tui")->value.find("gutter")->value;
  // 65536 is one past the largest u16, so the read fails at the value's span. That span starts
  // after the nine characters of "gutter = ", hence column 10 and five carets.
  auto r = read_u16_from_document(gutter);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(rendered(r.error(), doc),
            "TOML parse error at line 2, column 10\n"
            "  |\n"
            "2 | gutter = 65536\n"
            "  |          ^^^^^\n"
            "invalid value: integer `65536`, expected u16\n");
}

TEST(ConfigReadError, PositionalRenderingTable) {
  struct Case {
    std::string text;
    toml::Span span;
    std::string expected;
  };
  std::string twelve;
  for (int i = 1; i <= 11; ++i) twelve += "k" + std::to_string(i) + " = 1\n";
  twelve += "bad = \"x\"\n";
  const std::size_t bad = twelve.find("\"x\"");
  const std::string multibyte = "x = { a = \"\xC3\xA9\", b = 65536 }\n";
  // The fourth case spans the quoted pair, which is six bytes but four code points, and six carets
  // are drawn. The last case's span reaches byte 9, on the second line.
  const Case cases[] = {
      {twelve, {bad, bad + 3}, "TOML parse error at line 12, column 7\n   |\n12 | bad = \"x\"\n   |       ^^^\nmsg\n"},
      {"a = 1\n", {4, 4}, "TOML parse error at line 1, column 5\n  |\n1 | a = 1\n  |     ^\nmsg\n"},
      // Columns count code points, carets count bytes.
      {multibyte, {20, 25}, "TOML parse error at line 1, column 20\n  |\n1 | " + multibyte.substr(0, multibyte.size() - 1) +
                                "\n  |                    ^^^^^\nmsg\n"},
      {"x = \"\xC3\xA9\xC3\xA9\"\n", {4, 10}, "TOML parse error at line 1, column 5\n  |\n1 | x = \"\xC3\xA9\xC3\xA9\"\n  |     ^^^^^^\nmsg\n"},
      // A span running past its line is cut at the line's end.
      {"a = [\n1]\n", {4, 9}, "TOML parse error at line 1, column 5\n  |\n1 | a = [\n  |     ^\nmsg\n"},
  };
  for (const Case& c : cases) {
    ReadError e("msg");
    e.place(c.span).attach_document(std::make_shared<const std::string>(c.text));
    EXPECT_EQ(e.render(), c.expected);
  }
}

TEST(ConfigReadError, ExpectedLists) {
  // One name is backticked alone, two are joined with "or", and three or more get a "one of"
  // prefix.
  EXPECT_EQ(expected_list({"dir"}), "`dir`");
  EXPECT_EQ(expected_list({"dir", "build_dir"}), "`dir` or `build_dir`");
  EXPECT_EQ(expected_list({"a", "b", "c"}), "one of `a`, `b`, `c`");
}

TEST(ConfigReadError, SyntaxErrorsRenderAtTheirPosition) {
  auto r = parse_document("a = 1\n[b\n");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().render().rfind("TOML parse error at line 2, column 3\n", 0), 0u);
}

}  // namespace
}  // namespace dorv_core::config
