// Multibase decoding: the strictness rules of base32 and the encodings no peer in the test
// environment writes (base45, base256emoji).
#include <gtest/gtest.h>

#include <random>

#include "content-codec/base_encodings.hpp"
#include "content-codec/multibase.hpp"
#include "platform/text/utf8.hpp"

namespace {

using namespace content_codec;

std::string decoded(std::string_view text) {
  auto b = multibase_decode(text);
  return b ? std::string(as_chars(*b)) : std::string("<refused>");
}

TEST(Multibase, Base32Strictness) {
  EXPECT_EQ(decoded("bmfrgg"), "abc");
  EXPECT_EQ(decoded("BMFRGG"), "abc");
  EXPECT_EQ(decoded("bMfRgG"), "abc");
  EXPECT_EQ(decoded("bmfrgg=="), "<refused>");  // no padding after "b"
  EXPECT_EQ(decoded("cmfrgg=="), "abc");         // padding allowed after "c"
  EXPECT_EQ(decoded("bmfrgh"), "<refused>");     // unused low bits set
  EXPECT_EQ(decoded("bm"), "<refused>");         // a group of one symbol
  EXPECT_EQ(decoded("bmfr"), "<refused>");       // three symbols
  EXPECT_EQ(decoded("bmfrggmfrggm"), "<refused>");  // a last group of three
  EXPECT_EQ(decoded("bmfrgg1"), "<refused>");    // outside the alphabet
  EXPECT_EQ(decoded("x"), "<refused>");
  EXPECT_EQ(decoded(""), "<refused>");
}

TEST(Multibase, Base45FollowsRfc9285) {
  EXPECT_EQ(decoded("RBB8"), "AB");
  EXPECT_EQ(decoded("R%69 VD92EX0"), "Hello!!");
  EXPECT_EQ(decoded("RUJCLQE7W581"), "base-45");
  EXPECT_EQ(decoded("RQED8WEX0"), "ietf!");
  EXPECT_EQ(decoded("RGGW"), "<refused>");  // 65536 does not fit two bytes
  EXPECT_EQ(decoded("RBB8A"), "<refused>"); // a lone trailing symbol
}

TEST(Multibase, Base256EmojiEnds) {
  // The rocket prefix, then the first and the last emoji of the table (bytes 0 and 255).
  EXPECT_EQ(decoded("\xF0\x9F\x9A\x80\xF0\x9F\x9A\x80"), std::string(1, '\0'));
  EXPECT_EQ(decoded("\xF0\x9F\x9A\x80\xF0\x9F\xA5\x82"), std::string(1, '\xff'));
  EXPECT_EQ(decoded("\xF0\x9F\x9A\x80" "a"), "<refused>");
}

TEST(Multibase, OtherPrefixes) {
  EXPECT_EQ(decoded("f616263"), "abc");
  EXPECT_EQ(decoded("F616263"), "abc");
  EXPECT_EQ(decoded("f61626"), "<refused>");
  EXPECT_EQ(decoded("mYWJj"), "abc");
  EXPECT_EQ(decoded("MYWJj"), "abc");
  EXPECT_EQ(decoded("mYWJj="), "<refused>");
  EXPECT_EQ(decoded("uYWJj"), "abc");
  EXPECT_EQ(decoded("zZiCa"), "abc");
  EXPECT_EQ(decoded("z1ZiCa"), std::string("\0abc", 4));
  EXPECT_EQ(decoded("z0iCa"), "<refused>");
  EXPECT_EQ(decoded("96382179"), "abc");
  EXPECT_EQ(decoded("906382179"), std::string("\0abc", 4));
  EXPECT_EQ(decoded("0011000010110001001100011"), "abc");
  EXPECT_EQ(decoded("00110000101100010011000110"), "<refused>");
  EXPECT_EQ(decoded(std::string("\0abc", 4)), "abc");
}

TEST(Multibase, EncodersRoundTrip) {
  std::mt19937 rng(7);
  for (int n = 0; n < 200; ++n) {
    Bytes b(static_cast<std::size_t>(rng() % 40));
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    EXPECT_EQ(multibase_decode("b" + base32_encode(b)), b);
    EXPECT_EQ(multibase_decode("z" + base58btc_encode(b)), b);
    EXPECT_EQ(multibase_decode("M" + base64_encode(b, true)), b);
    EXPECT_EQ(multibase_decode("m" + base64_encode(b, false)), b);
  }
}

}  // namespace
