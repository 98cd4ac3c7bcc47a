/*
 * Tests UTF-8 decoding, encoding, counting, lossy conversion, error texts and white-space trimming
 * over arbitrary bytes. `decode` advances a byte index passed by reference, so each loop calls it
 * until the index reaches the end. The exhaustive and random tests copy each input into a heap
 * buffer of exactly its size, so a sanitizer build catches any read past the end. Each such walk
 * must agree byte for byte with `utf8_lossy`.
 */
#include "platform/text/utf8.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "platform/text/white_space.hpp"

namespace {

TEST(TextUtf8, DecodeEncodeCount) {
  // Ten bytes holding four code points of one, two, three and four bytes, so `count_chars` gives 4
  // and `first_chars(s, 2)` ends after byte 3.
  const std::string s = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
  EXPECT_EQ(text::count_chars(s), 4u);
  std::string back;
  // `decode` moves `i` past each sequence, so re-encoding every code point of valid input must
  // rebuild it exactly.
  for (std::size_t i = 0; i < s.size();) text::encode(back, text::decode(s, i));
  EXPECT_EQ(back, s);
  EXPECT_EQ(text::first_chars(s, 2), "a\xc3\xa9");
  // Asking for more characters than exist gives back the whole string.
  EXPECT_EQ(text::first_chars(s, 10), s);
}

TEST(TextUtf8, LossyReplacesMaximalSubparts) {
  EXPECT_EQ(text::utf8_lossy("a\xff" "b"), "a\xef\xbf\xbd" "b");
  // A truncated sequence, at the end or before an ASCII byte, becomes a single U+FFFD and not one
  // per byte.
  EXPECT_EQ(text::utf8_lossy("\xe2\x82"), "\xef\xbf\xbd");
  EXPECT_EQ(text::utf8_lossy("\xf0\x9f\x98" "x"), "\xef\xbf\xbdx");
  EXPECT_EQ(text::utf8_lossy("ok"), "ok");
}

TEST(TextUtf8, ErrorsAndTexts) {
  auto e = text::check_utf8("ab\xe2\x82");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text(), "incomplete utf-8 byte sequence from index 2");
  // The index counts bytes, so ten ASCII digits put the sequence at index 10; only the lead byte
  // is reported because its next byte is out of range for it.
  e = text::check_utf8("0123456789\xed\xa0\x80");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text(), "invalid utf-8 sequence of 1 bytes from index 10");
  e = text::check_utf8("\xf0\x9f\x98z");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text(), "invalid utf-8 sequence of 3 bytes from index 0");
  // Valid text gives an empty result.
  EXPECT_FALSE(text::check_utf8("plain ascii text that is longer than eight bytes"));
}

// Decodes every code point of `bytes` from a heap copy of exactly their size, so a sanitizer build
// reports any read past the end, and checks the walk against the lossy conversion.
void decode_whole(std::string_view bytes) {
  auto copy = std::make_unique<char[]>(bytes.size());
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  const std::string_view s(copy.get(), bytes.size());
  std::string back;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t before = i;
    text::encode(back, text::decode(s, i));
    // Each decode must consume at least one byte and stay inside the buffer; otherwise the loop
    // would spin or read past the copy.
    ASSERT_GT(i, before);
    ASSERT_LE(i, s.size());
  }
  // The decode walk and `utf8_lossy` must put replacements in the same places.
  EXPECT_EQ(back, text::utf8_lossy(bytes));
  const std::string_view t = text::trim(s);
  // `trim` returns a view into `s` and never reaches outside it.
  EXPECT_GE(t.data(), s.data());
  EXPECT_LE(t.data() + t.size(), s.data() + s.size());
}

TEST(TextUtf8, DecodeInvalidGivesReplacement) {
  struct Case {
    std::string bytes;
    char32_t c;
    std::size_t advance;
  };
  // `advance` is the number of bytes `decode` consumes. A truncated sequence whose bytes are all
  // valid so far is consumed whole as one replacement, while a byte that cannot lead, or a lead
  // whose next byte is out of range for it, is consumed alone. A real encoded U+FFFD decodes
  // normally over 3 bytes.
  const Case cases[] = {
      {"\x80", 0xFFFD, 1},          {"\xff", 0xFFFD, 1},         {"\xc0\x80", 0xFFFD, 1},
      {"\xc3", 0xFFFD, 1},          {"\xe2\x82", 0xFFFD, 2},     {"\xe2\x82x", 0xFFFD, 2},
      {"\xed\xa0\x80", 0xFFFD, 1},  {"\xf0\x9f\x98", 0xFFFD, 3}, {"\xf0\x9f\x98x", 0xFFFD, 3},
      {"\xf4\x90\x80\x80", 0xFFFD, 1}, {"\xf0\x9f\x98\x80", 0x1F600, 4}, {"\xef\xbf\xbd", 0xFFFD, 3},
  };
  for (const Case& c : cases) {
    // The copy has exactly the input's size, so a read past the end shows up under a sanitizer.
    auto copy = std::make_unique<char[]>(c.bytes.size());
    std::memcpy(copy.get(), c.bytes.data(), c.bytes.size());
    std::size_t i = 0;
    EXPECT_EQ(text::decode(std::string_view(copy.get(), c.bytes.size()), i), c.c) << c.bytes;
    EXPECT_EQ(i, c.advance) << c.bytes;
  }
}

TEST(TextUtf8, DecodeAndTrimAnyBytes) {
  // Every one- and two-byte string: 256 single bytes and 65,536 pairs.
  std::string b(2, '\0');
  for (int x = 0; x < 256; ++x) {
    decode_whole(std::string(1, static_cast<char>(x)));
    for (int y = 0; y < 256; ++y) {
      b[0] = static_cast<char>(x);
      b[1] = static_cast<char>(y);
      decode_whole(b);
    }
  }
  // Random strings from the bytes that matter at sequence boundaries.
  const unsigned char pool[] = {0x20, 0x41, 0x80, 0x85, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC2,
                                0xDF, 0xE0, 0xE2, 0xE3, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  // A fixed seed keeps any failure reproducible; lengths run from 0 to 8 bytes.
  std::mt19937 rng(7);
  for (int n = 0; n < 100000; ++n) {
    std::string s(rng() % 9, '\0');
    for (char& ch : s) ch = static_cast<char>(pool[rng() % sizeof pool]);
    decode_whole(s);
  }
}

TEST(TextWhiteSpace, TrimStopsAtInvalidBytes) {
  EXPECT_EQ(text::trim_end("\xe2\x80\x80"), "");  // U+2000
  EXPECT_EQ(text::trim_end("x\xe2\x80\x80\x80"), "x\xe2\x80\x80\x80");
  EXPECT_EQ(text::trim_end("x\x80\x80\x80\x80 "), "x\x80\x80\x80\x80");
  EXPECT_EQ(text::trim_end("a\xe2\x80"), "a\xe2\x80");
  EXPECT_EQ(text::trim_end("\x80"), "\x80");
  EXPECT_EQ(text::trim_start("\xe2\x80"), "\xe2\x80");
  EXPECT_EQ(text::trim_start("\xe3\x80"), "\xe3\x80");
  EXPECT_EQ(text::trim(" \xff\xe3\x80\x80 "), "\xff");
  EXPECT_EQ(text::trim("\xf0\xe3\x80\x80"), "\xf0");
}

}  // namespace
