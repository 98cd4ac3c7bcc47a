#include "platform/json/string_text.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/json/json.hpp"

namespace {

namespace st = json::string_text;

std::vector<std::pair<const char*, const st::Loops*>> loop_sets() {
  std::vector<std::pair<const char*, const st::Loops*>> out{{"sse2", &st::sse2()}};
  if (st::avx2()) out.emplace_back("avx2", st::avx2());
  return out;
}

bool special(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

char simple(unsigned char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
  }
}

// What the loops must do, a byte at a time: where they stop, what they write, whether a plain
// byte was not ASCII.
struct Expected {
  std::size_t plain_end = 0;
  bool plain_ascii = true;
  std::size_t copy_end = 0;
  std::string copied;
  bool copy_ascii = true;
};

Expected expected(std::string_view s) {
  Expected e;
  while (e.plain_end < s.size() && !special(s[e.plain_end])) e.plain_ascii &= static_cast<unsigned char>(s[e.plain_end++]) < 0x80;
  std::size_t i = 0;
  for (;;) {
    while (i < s.size() && !special(s[i])) {
      e.copy_ascii &= static_cast<unsigned char>(s[i]) < 0x80;
      e.copied += s[i++];
    }
    if (i + 1 < s.size() && s[i] == '\\' && simple(s[i + 1])) {
      e.copied += simple(s[i + 1]);
      i += 2;
      continue;
    }
    break;
  }
  e.copy_end = i;
  return e;
}

// Random string texts: plain runs, text that is not ASCII, simple and other escapes, and now and
// then a quote, a control byte or a backslash at the very end.
std::string random_text(std::mt19937& rng) {
  const char* const common[] = {"a", "hello world ", "\xC3\xA9", "\xE6\x97\xA5", "\\n", "\\\"", "\\\\", "\\/", "\\t",
                                "\\b\\f\\r", "0123456789abcdefghijklmnopqrstuvwxyz"};
  const char* const rare[] = {"\"", "\x01", "\x1F", "\\u00e9", "\\x", "\\", "\x7F", "\xFF"};
  std::string s;
  const int n = static_cast<int>(rng() % 120);
  for (int k = 0; k < n; ++k) s += rng() % 40 ? common[rng() % std::size(common)] : rare[rng() % std::size(rare)];
  return s;
}

TEST(JsonStringText, LoopsStopAndCopyAsOneByteAtATime) {
  std::mt19937 rng(11);
  for (const auto& [name, loops] : loop_sets()) {
    for (int i = 0; i < 30000; ++i) {
      const std::string s = random_text(rng);
      const Expected want = expected(s);
      // The text at the end of a buffer, so that reads past it would be seen by the sanitizers.
      std::vector<char> in(s.begin(), s.end());
      const char* begin = in.data();
      const char* end = begin + in.size();

      bool ascii = true;
      EXPECT_EQ(loops->plain_end(begin, end, ascii) - begin, static_cast<std::ptrdiff_t>(want.plain_end)) << name << ' ' << s;
      EXPECT_EQ(ascii, want.plain_ascii) << name << ' ' << s;

      // Copies with a limit that leaves only a little more than kRoom each time, until the loop stops
      // at a byte it does not decode.
      std::string out;
      const char* p = begin;
      ascii = true;
      for (;;) {
        std::vector<char> buffer(st::kRoom + rng() % 8);
        const st::Copied c = loops->copy(p, end, buffer.data(), buffer.data() + buffer.size(), ascii);
        ASSERT_LE(c.d - buffer.data(), static_cast<std::ptrdiff_t>(buffer.size()));
        out.append(buffer.data(), c.d);
        p = c.p;
        // With kRoom bytes left the loop stopped at a byte it does not decode; otherwise for room.
        if (buffer.data() + buffer.size() - c.d >= static_cast<std::ptrdiff_t>(st::kRoom)) break;
      }
      EXPECT_EQ(p - begin, static_cast<std::ptrdiff_t>(want.copy_end)) << name << ' ' << s;
      EXPECT_EQ(out, want.copied) << name << ' ' << s;
      EXPECT_EQ(ascii, want.copy_ascii) << name << ' ' << s;
    }
  }
}

// Whole documents read with each set of loops give the same values and the same errors.
TEST(JsonStringText, ReaderAgreesAcrossLoops) {
  std::mt19937 rng(5);
  std::vector<std::string> documents;
  for (int i = 0; i < 3000; ++i) {
    std::string d = "{\"" + random_text(rng) + "\": [\"" + random_text(rng) + "\", \"" + random_text(rng) + "\"]}";
    if (rng() % 4 == 0) d.resize(rng() % (d.size() + 1));
    documents.push_back(std::move(d));
  }
  auto outcomes = [&] {
    std::vector<std::string> out;
    for (const std::string& d : documents) {
      auto v = json::parse(d);
      out.push_back(v ? json::write(*v) : v.error().text());
    }
    return out;
  };
  const auto sets = loop_sets();
  st::use(*sets.front().second);
  const auto first = outcomes();
  for (const auto& [name, loops] : sets) {
    st::use(*loops);
    EXPECT_EQ(outcomes(), first) << name;
  }
  st::use(*sets.back().second);
}

}  // namespace
