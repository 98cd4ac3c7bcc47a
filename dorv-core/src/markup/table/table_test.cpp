#include "dorv-core/src/markup/table/table.hpp"

#include <gtest/gtest.h>

namespace dorv_core::markup::table {
namespace {

TEST(TextTable, Rendering) {
  struct Case {
    std::vector<Column> columns;
    std::vector<Row> rows;
    std::string expected;
  } cases[] = {
      {{{"a", {}, Alignment::Left}, {"b", {}, Alignment::Right}},
       {{"x", "yy"}},
       "| a   |   b |\n| --- | --: |\n| x   |  yy |\n"},
      {{{"c", {}, Alignment::Center}}, {}, "|  c  |\n| :-: |\n"},
      {{{"center", {}, Alignment::Center}}, {{"x"}}, "| center |\n| :----: |\n|   x    |\n"},
      {{}, {{"ignored"}}, ""},
      {{{"h", {}, Alignment::Left}, {"i", {}, Alignment::Left}},
       {{"a|b", "one\ntwo\r"}, {"only"}, {"1", "2", "3"}},
       "| h    | i        |\n| ---- | -------- |\n| a\\|b | one two  |\n| only |          |\n| 1    | 2        |\n"},
      // A wide and a combining character: widths by display columns, not bytes.
      {{{"名前", {}, Alignment::Left}, {"n", {}, Alignment::Right}},
       {{"e\u0301t\u00e9", "日本"}},
       "| 名前 |    n |\n| ---- | ---: |\n| e\u0301t\u00e9  | 日本 |\n"},
      {{{"w", 4, Alignment::Left}}, {{"日本語"}}, "| w   |\n| --- |\n| 日… |\n"},
      // A wide cell cut to 4 columns keeps one character and the ellipsis, padded to the column.
      {{{"wide", 4, Alignment::Left}}, {{"日本語"}}, "| wide |\n| ---- |\n| 日…  |\n"},
      // Sequences a terminal shows as one unit are measured as one: an emoji joined by zero-width
      // joiners and a flag take two columns each.
      {{{"emoji", {}, Alignment::Left}, {"x", 3, Alignment::Center}},
       {{"\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F1EF\U0001F1F5\U0001F1EF\U0001F1F5"}},
       "| emoji |  x  |\n| ----- | :-: |\n| \U0001F468\u200D\U0001F469\u200D\U0001F467    | "
       "\U0001F1EF\U0001F1F5… |\n"},
      {{{"long header", 5, Alignment::Right}}, {{"abcdefgh"}}, "| long… |\n| ----: |\n| abcd… |\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(render_table(c.columns, c.rows), c.expected);
}

TEST(TextTable, PrepareCell) {
  struct Case {
    const char* cell;
    std::optional<std::size_t> max;
    const char* expected;
  } cases[] = {
      {"abcdefgh", 5, "abcd…"},
      {"abcdefgh", 1, "…"},
      {"abcdefgh", 0, ""},
      {"abcdefgh", 8, "abcdefgh"},
      {"abcdefgh", std::nullopt, "abcdefgh"},
      {"日本語", 4, "日…"},
      {"日本語", 3, "日…"},
      {"日本語", 2, "…"},
      {"a日b", 3, "a…"},           // stops at the first character that does not fit
      {"a\u0301\u0301bcd", 3, "a\u0301\u0301b…"},  // combining marks take no column
      {"|||", 4, "\\|\\…"},
      {"", 0, ""},
      {"\x01\x02\x03xyz", 3, "\x01\x02\x03xy…"},  // control characters: 1 when measuring, 0 when cutting
  };
  for (const Case& c : cases) EXPECT_EQ(prepare_cell(c.cell, c.max), c.expected) << c.cell;
  // Invalid bytes are shown as replacement characters, never read past.
  EXPECT_EQ(prepare_cell("a\xff", std::nullopt), "a\uFFFD");
}

TEST(TextTable, RenderRow) {
  EXPECT_EQ(render_row({"x"}, {6}, {Alignment::Center}), "|   x    |");
  EXPECT_EQ(render_row({"toolong"}, {3}, {Alignment::Right}), "| toolong |");
  EXPECT_EQ(render_row({}, {3, 3}, {Alignment::Left, Alignment::Right}), "|     |     |");
}

}  // namespace
}  // namespace dorv_core::markup::table
