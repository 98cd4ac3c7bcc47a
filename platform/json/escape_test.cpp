#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/json/escape.hpp"

namespace {

using json::escape::Blocks;

// The escaping rule, byte by byte, as written for this test.
std::string reference(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (b < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", b);
          out += buf;
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

// The text escaped with `blocks` into a buffer of exactly the room promised (so that a sanitizer
// build sees any write past it), the text itself placed `shift` bytes into its own buffer.
std::string escaped(Blocks blocks, std::string_view text, std::size_t shift = 0) {
  std::vector<char> source(shift + text.size());
  std::copy(text.begin(), text.end(), source.begin() + static_cast<std::ptrdiff_t>(shift));
  std::vector<char> room(json::escape::room(text.size()));
  const char* p = source.data() + shift;
  char* end = json::escape::write(blocks, room.data(), p, p + text.size());
  EXPECT_LE(end, room.data() + room.size());
  return std::string(room.data(), end);
}

std::vector<Blocks> kinds() {
  std::vector<Blocks> out;
  for (Blocks b : {Blocks::bytes, Blocks::sse2, Blocks::avx2})
    if (json::escape::available(b)) out.push_back(b);
  return out;
}

TEST(JsonEscape, BytesAndSse2AreAlwaysThereOnThisProcessor) {
  EXPECT_TRUE(json::escape::available(Blocks::bytes));
#if defined(__SSE2__)
  EXPECT_TRUE(json::escape::available(Blocks::sse2));
#endif
}

TEST(JsonEscape, EveryByteAlone) {
  for (int b = 0; b < 256; ++b) {
    const std::string text(1, static_cast<char>(b));
    for (Blocks k : kinds()) EXPECT_EQ(escaped(k, text), reference(text)) << b;
  }
}

// Each special byte at each place of texts of every length up to a few blocks, the text at
// every alignment: the block edges, the reload after an escape and the tails all get their turn.
TEST(JsonEscape, SpecialBytesAtEveryPlace) {
  const char specials[] = {'"', '\\', '\n', '\x01', '\x1f', '\0'};
  for (std::size_t n = 1; n <= 140; ++n) {
    for (std::size_t at = 0; at < n; ++at) {
      for (char s : specials) {
        std::string text(n, 'a');
        text[at] = s;
        const std::string want = reference(text);
        for (Blocks k : kinds()) ASSERT_EQ(escaped(k, text, at % 32), want) << n << " " << at << " " << int(s);
      }
    }
  }
}

TEST(JsonEscape, EveryByteSpecialUsesTheWholeRoom) {
  for (std::size_t n : {1, 15, 16, 31, 32, 33, 63, 64, 65, 200, 1000}) {
    const std::string text(n, '\x01');
    for (Blocks k : kinds()) EXPECT_EQ(escaped(k, text), reference(text)) << n;
  }
}

// Random texts of mixed densities, from none to nearly all bytes special, with UTF-8 and DEL.
TEST(JsonEscape, RandomTextsAgreeWithTheRule) {
  std::uint64_t state = 0x243F6A8885A308D3ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const std::string pool = "\"\\\n\t\r\b\f\x01\x1f\x7f \xc3\xa9";
  for (int round = 0; round < 3000; ++round) {
    const std::size_t n = next() % 400;
    const unsigned density = static_cast<unsigned>(next() % 101);
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
      text.push_back(next() % 100 < density ? pool[next() % pool.size()] : static_cast<char>('a' + next() % 26));
    const std::string want = reference(text);
    for (Blocks k : kinds()) ASSERT_EQ(escaped(k, text, round % 37), want) << round;
    std::vector<char> room(json::escape::room(n));
    char* end = json::escape::write(room.data(), text.data(), text.data() + n);
    ASSERT_EQ(std::string(room.data(), end), want);
  }
}

}  // namespace
