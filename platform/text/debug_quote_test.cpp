#include "platform/text/debug_quote.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextDebugQuote, Escapes) {
  EXPECT_EQ(text::debug_quoted(std::string("a\"b\\c\n\r\t\0", 9)), R"("a\"b\\c\n\r\t\0")");
  EXPECT_EQ(text::debug_quoted("\x01\x1f\x7f"), R"("\u{1}\u{1f}\u{7f}")");
  // C1 controls are escaped; other non-ASCII characters stay as they are.
  EXPECT_EQ(text::debug_quoted("\xc2\x80\xc2\x9f\xc2\xa0\xc3\xa9\xf0\x9f\x98\x80"),
            "\"\\u{80}\\u{9f}\xc2\xa0\xc3\xa9\xf0\x9f\x98\x80\"");
  // Bytes of invalid UTF-8 are copied, never read past the end.
  EXPECT_EQ(text::debug_quoted("x\xff\xc2"), "\"x\xff\xc2\"");
  EXPECT_EQ(text::debug_quoted(""), "\"\"");
}

}  // namespace
