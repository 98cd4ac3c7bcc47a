#include "platform/text/utf8.hpp"

#include <gtest/gtest.h>

namespace {

TEST(TextUtf8, DecodeEncodeCount) {
  const std::string s = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
  EXPECT_EQ(text::count_chars(s), 4u);
  std::string back;
  for (std::size_t i = 0; i < s.size();) text::encode(back, text::decode(s, i));
  EXPECT_EQ(back, s);
  EXPECT_EQ(text::first_chars(s, 2), "a\xc3\xa9");
  EXPECT_EQ(text::first_chars(s, 10), s);
}

TEST(TextUtf8, LossyReplacesMaximalSubparts) {
  EXPECT_EQ(text::utf8_lossy("a\xff" "b"), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(text::utf8_lossy("\xe2\x82"), "\xef\xbf\xbd");
  EXPECT_EQ(text::utf8_lossy("\xf0\x9f\x98" "x"), "\xef\xbf\xbdx");
  EXPECT_EQ(text::utf8_lossy("ok"), "ok");
}

TEST(TextUtf8, ErrorsAndTexts) {
  auto e = text::check_utf8("ab\xe2\x82");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text(), "incomplete utf-8 byte sequence from index 2");
  e = text::check_utf8("0123456789\xed\xa0\x80");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text(), "invalid utf-8 sequence of 1 bytes from index 10");
  e = text::check_utf8("\xf0\x9f\x98z");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text(), "invalid utf-8 sequence of 3 bytes from index 0");
  EXPECT_FALSE(text::check_utf8("plain ascii text that is longer than eight bytes"));
}

}  // namespace
