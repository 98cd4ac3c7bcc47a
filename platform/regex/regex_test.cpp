/*
 * Tests for regex::Regex cover Unicode character classes, word boundaries, patterns that compile
 * must refuse, error texts, flags, groups and iteration, whole-text matches and linear running
 * time. Most cases go through `must`, which compiles a pattern and records a test failure instead
 * of stopping when it is refused. Most then go through `first`, which renders the first match of a
 * pattern as text. The last test compiles each pattern once and runs it on ASCII texts and on the
 * same texts with a non-ASCII tail, then compares the matches.
 */
#include "platform/regex/regex.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

regex::Regex must(std::string_view pattern) {
  auto r = regex::Regex::compile(pattern);
  if (r) return std::move(*r);
  ADD_FAILURE() << pattern << ": " << r.error();
  return *regex::Regex::compile("\\z.");
}

// The first match as text, or "<none>".
std::string first(std::string_view pattern, std::string_view text) {
  // A match holds byte offsets, not text, so its text is sliced back out of the searched `text`.
  auto m = must(pattern).find(text);
  return m ? std::string(m->text(text)) : std::string("<none>");
}

// Each class matches non-ASCII characters both bare and inside brackets, for example \d takes the
// Arabic-Indic digits. The table also covers bracket corner cases: a leading "]" taken as a
// literal, an escaped "^" and a POSIX class.
TEST(Regex, UnicodeClasses) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* expected;
  } cases[] = {
      {"\\d+", "x ٣٤5 y", "٣٤5"},          // Arabic-Indic digits are decimal digits
      {"\\w+", "  héllo_wörld! ", "héllo_wörld"},
      {"\\w+", "日本語 text", "日本語"},
      {"\\s+", "a\u3000\u00a0\u2028b", "\u3000\u00a0\u2028"},
      {"\\S+", "\u3000abc\u00a0", "abc"},
      {"\\W+", "ab—!cd", "—!"},
      {"\\D+", "12ab٣", "ab"},
      {"[\\d]+", "x٣4", "٣4"},
      {"[\\w-]+", "  a-é_b ", "a-é_b"},
      {"[^\\s]+", "\u2003xy\u2003", "xy"},
      {"[\\S]+", "\u2003xy\u2003", "xy"},
      {"[\\Wa]+", "bb—a!b", "—a!"},
      {"[\\W]", "ab c", " "},
      {"[^\\d]+", "12ab٣", "ab"},
      {"[\\w]+", "ǅx", "ǅx"},
      {"\\p{Greek}+", "abc αβγ", "αβγ"},
      {"[]a]+", "x]a]", "]a]"},
      {"[\\^a]+", "x^a", "^a"},
      {"[[:alpha:]]+", "12ab", "ab"},
  };
  // Streaming the pattern names the failing row, since one test runs every case.
  for (const auto& c : cases) EXPECT_EQ(first(c.pattern, c.text), c.expected) << c.pattern;
}

// A boundary is decided by the Unicode \w class, so "é" next to "foo" counts as a word character
// and prevents a boundary.
TEST(Regex, WordBoundaries) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* expected;
  } cases[] = {
      {"\\bfoo\\b", "xfoo foo", "foo"},
      {"\\bfoo\\b", "éfoo", "<none>"},    // é is a word character
      {"\\bfoo\\b", "fooé foo", "foo"},
      {"\\bcafé\\b", "un café!", "café"},
      {"\\bcafé\\b", "cafés", "<none>"},
      {"\\w+?\\b", "abc def", "abc"},
      {"\\b\\w+", "  été", "été"},
      {"\\Bo\\B", "foo", "o"},
      {"\\Bfoo", "foo xfoo", "foo"},
      {"(?i)\\bFOO\\b", "a foo", "foo"},
      {"\\b\\d+\\b", "x12 34", "34"},
      {"-\\b", "a -b", "-"},
      {"\\b-", "a-b", "-"},
      {"\\b-", "- -", "<none>"},
      {"foo\\B", "foo foox", "foo"},
      {"\\bfoo\\b", "foo", "foo"},
      {"\\bfo\\w*\\b", "xfoo fox", "fox"},
      {"\\b\\w*o\\b", "éo zoo", "éo"},
      {"\\b\\s*-", "a - b", " -"},
      {"\\x2D\\b", "- -a", "-"},      // the character code decides, not its digits
      {"\\x{41}\\b", "AA A", "A"},
      {"\\b\\x{e9}", "cé é", "é"},
      {"\\b(foo|bar)\\b", "xfoo barré bar", "bar"},
      {"(?:ab)+\\b", "ababx abab", "abab"},
      {"\\b^a", "a", "a"},
      {"\\b(?:-)", "a-", "-"},
      {"\\b(?P<n>é)", "aé é", "é"},
      {"\\b(?:a|é)+(?:-x)\\B", "aé-x -aa-xy", "aa-x"},
      {"\\b\\p{Lu}\\w*", "aBc Def", "Def"},
      {"\\pL+\\b", "x1 ab", "ab"},
      {"\\b\\p{Mn}", "a\u0301 \u0301", "\u0301"},
  };
  // In "x @ ab@cd!" the "x" is followed by a space, not "@", so the match is "ab@cd" at bytes 4 to
  // 9. The groups are 4 to 6 and 7 to 9, with end offsets exclusive.
  auto grouped = must("\\b(\\w+)@(\\w+)\\b").find("x @ ab@cd!");
  ASSERT_TRUE(grouped);
  EXPECT_EQ(grouped->whole, (regex::Span{4, 9}));
  EXPECT_EQ(grouped->groups, (std::vector<std::optional<regex::Span>>{regex::Span{4, 6}, regex::Span{7, 9}}));
  for (const auto& c : cases) EXPECT_EQ(first(c.pattern, c.text), c.expected) << c.pattern;
  // The "-" at 0 is followed by a space and so ends at no boundary; only the "-" at 2, before "a",
  // qualifies, giving {2, 3}.
  EXPECT_EQ(must("\\x2D\\b").find("- -a")->whole, (regex::Span{2, 3}));
  // The reported offsets leave out the consumed neighbours.
  auto m = must("\\bfoo\\b").find("a foo!");
  ASSERT_TRUE(m);
  // The boundaries look at the space at 1 and the "!" at 5, yet the match is only the three bytes
  // of "foo".
  EXPECT_EQ(m->whole, (regex::Span{2, 5}));
}

// Compile must fail for every pattern listed. In these cases a \b sits inside a group or one
// branch of an alternation, stands alone, or has a neighbour that may be a word or a non-word
// character (".", an optional or empty item, a script class).
TEST(Regex, RefusedBoundaries) {
  for (const char* p : {"a\\bb", "(\\bfoo)", "\\bfoo|bar", "foo.\\b", "\\b.", "\\b(?:-|a)", "(a|-)\\b", "\\b(a?)", "(a|)\\b",
                        "foo\\s*\\b", "\\b", "[^\\Wa]", "\\b\\w*", "\\b\\w*\\s*x", "a\\w?\\s?\\b",
                        // Scripts hold characters outside \w (Roman numerals are Latin, fractions
                        // Malayalam), so they do not decide a boundary.
                        "\\b\\p{Latin}", "\\p{Malayalam}\\b", "\\b\\pN", "\\b\\p{^L}"}) {
    auto r = regex::Regex::compile(p);
    EXPECT_FALSE(r.has_value()) << p;
  }
}

TEST(Regex, EngineErrors) {
  // Unbalanced parentheses, a repeated quantifier, lookaround, backreferences and an unclosed
  // bracket are each refused with a non-empty message.
  for (const char* p : {"(", "a**", "(?=a)", "(a)\\1", "[a"}) {
    auto r = regex::Regex::compile(p);
    ASSERT_FALSE(r.has_value()) << p;
    EXPECT_FALSE(r.error().empty());
  }
  // The exact text is fixed for one case, so the error wording is part of the interface.
  EXPECT_EQ(regex::Regex::compile("(").error(), "missing ): (");
}

// Standard error is redirected to a temporary file while compiles fail, and the file must then be
// empty.
TEST(Regex, CompileErrorsAreNotLogged) {
  // Flushing first keeps output that is already buffered from landing in the capture file.
  std::fflush(stderr);
  // The duplicate of descriptor 2 is what restores the real standard error afterwards.
  int saved = ::dup(2);
  std::FILE* capture = std::tmpfile();
  ASSERT_NE(capture, nullptr);
  ::dup2(::fileno(capture), 2);
  for (const char* p : {"(", "a**", "(?=a)", "[z-a]", "\\bfoo|bar"}) EXPECT_FALSE(regex::Regex::compile(p)) << p;
  // This flush pushes anything the failed compiles buffered into the capture file before
  // descriptor 2 is restored.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::fseek(capture, 0, SEEK_END);
  // A size of zero at the end of the file means nothing was written.
  EXPECT_EQ(std::ftell(capture), 0L);
  std::fclose(capture);
}

// By default "." does not match a line feed, "^" holds only at the start of the text and letters
// match their case exactly. The flags (?s), (?m) and (?i) lift each of these rules, and "$" holds
// at the end of the text.
TEST(Regex, DefaultsAndFlags) {
  EXPECT_FALSE(must("a.b").search("a\nb"));
  EXPECT_TRUE(must("(?s)a.b").search("a\nb"));
  EXPECT_FALSE(must("^b").search("a\nb"));
  EXPECT_TRUE(must("(?m)^b$").search("a\nb\nc"));
  EXPECT_FALSE(must("ABC").search("abc"));
  EXPECT_TRUE(must("(?i)ABC").search("abc"));
  EXPECT_TRUE(must("x$").search("ax"));
}

TEST(Regex, GroupsAndIteration) {
  // Group 2 is optional, so in "b=" it takes no part and `group` returns nothing for it.
  auto r = must("(\\w)=(\\d+)?");
  EXPECT_EQ(r.group_count(), 2u);
  std::string_view text = "a=1 b= c=33";
  auto all = r.find_all(text);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(*all[0].group(text, 2), "1");
  EXPECT_FALSE(all[1].group(text, 2));
  EXPECT_EQ(*all[2].group(text, 1), "c");
  EXPECT_EQ(*all[2].group(text, 2), "33");

  auto named = must("\\bk(?P<key>\\w+)=");
  EXPECT_EQ(named.group_count(), 1u);
  EXPECT_EQ(named.group_index("key"), 1u);
  // "kz=" is skipped because "k" follows "x" with no boundary between them, so the match is "kyy="
  // and group 1 is "yy".
  auto m = named.find("xkz=0 kyy=1");
  ASSERT_TRUE(m);
  EXPECT_EQ(*m->group("xkz=0 kyy=1", 1), "yy");

  // Empty matches advance by one character, multi-byte characters included.
  auto empty = must("x*").find_all("éxx");
  ASSERT_EQ(empty.size(), 3u);
  // "é" is two bytes, so after the empty match at 0 the next try starts at 2, takes "xx" (2 to 4),
  // and then finds an empty match at the end (4).
  EXPECT_EQ(empty[0].whole, (regex::Span{0, 0}));
  EXPECT_EQ(empty[1].whole, (regex::Span{2, 4}));
  EXPECT_EQ(empty[2].whole, (regex::Span{4, 4}));

  // Boundaries hold between consecutive matches too.
  auto words = must("\\b\\w+\\b").find_all("ab cd-é");
  ASSERT_EQ(words.size(), 3u);
  // The "-" gives the boundaries around "cd" and "é", and "é" spans bytes 6 to 8.
  EXPECT_EQ(words[1].whole, (regex::Span{3, 5}));
  EXPECT_EQ(words[2].whole, (regex::Span{6, 8}));

  // "^" and a leading boundary see the text before `from`.
  EXPECT_FALSE(must("^b").find("ab", 1));
  EXPECT_FALSE(must("\\bb").find("ab", 1));
  // Between "a" and "b" there is no boundary, so \B holds at offset 1.
  EXPECT_TRUE(must("\\Bb").find("ab", 1));
}

// The whole text must match, and boundaries are checked at both ends. "-\b" fails on "-" because
// the end of the text after a non-word character is no boundary.
TEST(Regex, FullMatch) {
  EXPECT_TRUE(must("\\w+").full_match("héllo"));
  EXPECT_FALSE(must("\\w+").full_match("héllo!"));
  EXPECT_TRUE(must("\\bfoo\\b").full_match("foo"));
  EXPECT_FALSE(must("\\bfoo\\b").full_match("foo!"));
  EXPECT_FALSE(must("-\\b").full_match("-"));
  EXPECT_TRUE(must("a|b").full_match("b"));
}

// A megabyte of input against a nested quantifier and a failing boundary pattern. The test passes
// only if the engine runs in time proportional to the text.
TEST(Regex, LinearOnHostileInput) {
  std::string text(1 << 20, 'a');
  EXPECT_FALSE(must("(a+)+b").search(text));
  EXPECT_FALSE(must("\\b\\W+z").search(std::string(1 << 20, ' ')));
}

}  // namespace

namespace {

// ASCII texts are searched with ASCII forms of the classes; adding one non-ASCII character after
// a line feed switches to the Unicode forms, which must find the same matches before it.
TEST(Regex, AsciiAndUnicodeFormsAgree) {
  const char* patterns[] = {"\\w+", "\\W+", "\\d+", "\\D+", "\\s+", "\\S+", "[\\w-]+", "[^\\w]+",
                            "[\\W\\d]+", "[^\\s\\d]+", "\\bfo\\w*\\b", "\\B\\w", "(?i)[a-z_]+",
                            "x\\s*=\\s*(\\d+)", "[[:punct:]\\s]+"};
  // The texts include controls, DEL, vertical tab and form feed, and an empty text.
  const char* texts[] = {"foo bar_baz-9 qux\t42\v\f\r x = 17;", "a\x01\x1f\x7f b", "___ 0x1F \\w",
                         "foo.bar(baz) fox, fo!", ""};
  for (const char* p : patterns) {
    auto r = must(p);
    for (std::string text : texts) {
      // The line feed separates the original text from the "é" that switches the search to the
      // Unicode forms.
      std::string wide = text + "\n\u00e9";
      std::vector<regex::Match> a = r.find_all(text), b;
      // Only matches ending before the original end are compared on both sides, since a match
      // touching the end may change once characters follow it; for the empty text nothing is
      // compared.
      for (auto& m : r.find_all(wide))
        if (m.whole.end < text.size()) b.push_back(m);
      while (!a.empty() && a.back().whole.end >= text.size()) a.pop_back();
      ASSERT_EQ(a.size(), b.size()) << p << " on " << text;
      for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].whole, b[i].whole) << p << " on " << text;
        EXPECT_EQ(a[i].groups, b[i].groups) << p << " on " << text;
      }
    }
  }
}

}  // namespace
