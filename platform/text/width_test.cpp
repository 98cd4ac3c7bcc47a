/*
 * Tests the display width of strings, the width of single characters, and the White_Space set with
 * trimming. The cases pin down where `display_width` and `char_width` differ: a control character
 * takes one column inside a string but zero on its own.
 */
#include "platform/text/width.hpp"

#include <gtest/gtest.h>

#include "platform/text/white_space.hpp"

namespace {

TEST(TextWidth, DisplayWidth) {
  struct Case {
    const char* text;
    std::size_t width;
  };
  // A tab and a lone carriage return take one column each, and only a CR directly before an LF
  // takes none. A multi-code-point emoji sequence, a flag or a keycap is measured as one
  // two-column unit.
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"a\tb", 3},
      {"a\r\nb", 3},
      {"a\rb", 3},
      {"\x7f\xc2\x80", 2},                                // DEL and U+0080 count one each
      {"\xe6\x97\xa5\xe6\x9c\xac", 4},                    // two wide characters
      {"e\xcc\x81", 1},                                   // e + combining acute
      {"\xe2\x80\x94\xe2\x80\xa6", 2},                    // em dash, ellipsis
      {"\xef\xbc\xa1", 2},                                // fullwidth A
      {"\xf0\x9f\x98\x80", 2},                            // emoji
      {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9", 2},  // ZWJ sequence
      {"\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", 2},            // flag
      {"#\xef\xb8\x8f\xe2\x83\xa3", 2},                   // keycap
      {"\xe2\x9d\xa4\xef\xb8\x8f", 2},                    // heart with emoji presentation
  };
  for (const auto& c : cases) EXPECT_EQ(text::display_width(c.text), c.width) << c.text;
}

TEST(TextWidth, CharWidth) {
  EXPECT_EQ(text::char_width(U'a'), 1);
  // Unlike `display_width`, `char_width` gives zero for control characters, tab and U+0085
  // included.
  EXPECT_EQ(text::char_width(U'\t'), 0);
  EXPECT_EQ(text::char_width(0x85), 0);
  EXPECT_EQ(text::char_width(0x65E5), 2);
  EXPECT_EQ(text::char_width(0x0301), 0);
  EXPECT_EQ(text::char_width(0x2026), 1);
}

TEST(TextWhiteSpace, SetAndTrim) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029,
                     0x202F, 0x205F, 0x3000})
    EXPECT_TRUE(text::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  // These format and zero-width characters lie outside the property, so trimming keeps them.
  for (char32_t c : {0x08, 0x0E, 0x1F, 0x21, 0x180E, 0x200B, 0x200C, 0xFEFF, 0x2060})
    EXPECT_FALSE(text::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  EXPECT_EQ(text::trim("\xe3\x80\x80 a b\xc2\xa0\n"), "a b");
  EXPECT_EQ(text::trim_start(" \x0b" "x "), "x ");
  EXPECT_EQ(text::trim_end(" x\xe2\x80\xa8"), " x");
  EXPECT_EQ(text::trim(" \t "), "");
}

}  // namespace
