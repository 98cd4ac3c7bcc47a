#include "platform/json/utf8.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/text/utf8.hpp"

namespace {

using Check = bool (*)(std::string_view);

// A copying check run as a check: it must also have copied the text exactly, and nothing past it.
template <bool (*copy)(std::string_view, char*)>
bool copied(std::string_view s) {
  std::string out(s.size() + 40, 'Z');
  const bool valid = copy(s, out.data());
  EXPECT_EQ(std::string_view(out).substr(0, s.size()), s);
  EXPECT_EQ(std::string_view(out).substr(s.size()), std::string(40, 'Z'));
  return valid;
}

// The checks this processor can run, each compared with the text component's validator.
std::vector<std::pair<const char*, Check>> checks() {
  std::vector<std::pair<const char*, Check>> out{{"portable", json::utf8::valid_portable},
                                                 {"chosen", json::utf8::valid},
                                                 {"copy chosen", copied<json::utf8::copy_valid>}};
  if (json::utf8::has_avx2()) {
    out.emplace_back("avx2", json::utf8::valid_avx2);
    out.emplace_back("copy avx2", copied<json::utf8::copy_valid_avx2>);
  }
  return out;
}

TEST(JsonUtf8, Table) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9", true},
      {"\xE6\x97\xA5\xE6\x9C\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},        // U+10FFFF
      {"\xED\x9F\xBF", true},            // U+D7FF
      {"\xEE\x80\x80", true},            // U+E000
      {"\x80", false},                   // a continuation alone
      {"\xC3", false},                   // cut
      {"\xC3\x41", false},               // lead then ASCII
      {"\xC0\x80", false},               // overlong
      {"\xC1\xBF", false},
      {"\xE0\x80\x80", false},
      {"\xE0\x9F\xBF", false},
      {"\xF0\x80\x80\x80", false},
      {"\xF0\x8F\xBF\xBF", false},
      {"\xED\xA0\x80", false},           // surrogate
      {"\xED\xBF\xBF", false},
      {"\xF4\x90\x80\x80", false},       // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\xE6\x97", false},
      {"\xF0\x9F\x98", false},
      {"\xC3\xA9\xA9", false},           // one continuation too many
  };
  for (const auto& [name, check] : checks()) {
    for (const Case& c : cases) {
      // At several places around the 16- and 32-byte block boundaries, and before more text.
      for (std::size_t before : {0u, 1u, 13u, 15u, 29u, 30u, 31u, 32u, 62u}) {
        for (const std::string& after : {std::string(), std::string("x"), std::string(40, 'y')}) {
          const std::string text = std::string(before, 'a') + c.text + after;
          EXPECT_EQ(check(text), c.valid) << name << " before=" << before << " after=" << after.size();
        }
      }
    }
  }
}

// Every pair of bytes, and every three-byte text led by a multi-byte lead, placed across a block
// boundary, against the text component's validator.
TEST(JsonUtf8, ShortSequencesExhaustively) {
  for (const auto& [name, check] : checks()) {
    std::size_t wrong = 0;
    for (std::size_t before : {0u, 31u}) {
      std::string text(before, 'a');
      for (unsigned a = 0x80; a < 0x100; ++a) {
        for (unsigned b = 0; b < 0x100; ++b) {
          text.resize(before);
          text += static_cast<char>(a);
          text += static_cast<char>(b);
          wrong += check(text) != text::is_utf8(text);
          if (a < 0xE0 || before != 31) continue;
          for (unsigned c = 0; c < 0x100; ++c) {
            text.resize(before + 2);
            text += static_cast<char>(c);
            wrong += check(text) != text::is_utf8(text);
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0u) << name;
  }
}

TEST(JsonUtf8, RandomTexts) {
  const char* const pieces[] = {"a", "bcdefghijklmnopq", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\x80",
                                "\xC3", "\xE6\x97", "\xF0\x9F\x98", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\xAF",
                                "\xFF", "\xF4\x8F\xBF\xBF"};
  std::mt19937 rng(7);
  for (const auto& [name, check] : checks()) {
    std::size_t wrong = 0, valid = 0;
    for (int i = 0; i < 20000; ++i) {
      std::string text;
      const int n = static_cast<int>(rng() % 60);
      // Mostly valid pieces, so that valid long texts are common too.
      for (int k = 0; k < n; ++k) text += pieces[rng() % 8 == 0 ? rng() % std::size(pieces) : rng() % 5];
      const bool want = text::is_utf8(text);
      valid += want;
      wrong += check(text) != want;
    }
    EXPECT_EQ(wrong, 0u) << name;
    EXPECT_GT(valid, 1000u);
  }
}

}  // namespace
