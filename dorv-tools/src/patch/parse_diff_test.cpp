// Unified-diff parsing: headers, ranges, count-delimited and lenient hunk bodies.
#include <gtest/gtest.h>

#include "dorv-tools/src/patch/parse_diff.hpp"

namespace dorv_tools::patch {
namespace {

TEST(PatchRange, Numbers) {
  struct Case {
    const char* text;
    std::uint64_t start, count;
    const char* error;
  } cases[] = {
      {"12,3", 12, 3, nullptr},
      {"7", 7, 1, nullptr},
      {"+4,+0", 4, 0, nullptr},
      {"0,0", 0, 0, nullptr},
      {"18446744073709551615,1", 18446744073709551615ull, 1, nullptr},
      {"18446744073709551616", 0, 0, "number too large to fit in target type"},
      {"", 0, 0, "cannot parse integer from empty string"},
      {"3,", 0, 0, "cannot parse integer from empty string"},
      {"+", 0, 0, "invalid digit found in string"},
      {"-1", 0, 0, "invalid digit found in string"},
      {"1x", 0, 0, "invalid digit found in string"},
      {"1,2,3", 0, 0, "invalid digit found in string"},
  };
  for (const Case& c : cases) {
    auto r = parse_hunk_range(c.text);
    if (c.error) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message, c.error) << c.text;
    } else {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(r->first, c.start);
      EXPECT_EQ(r->second, c.count);
    }
  }
}

TEST(PatchParse, HeaderErrors) {
  struct Case {
    const char* diff;
    const char* error;
  } cases[] = {
      {"", "no file patches found in diff"},
      {"just prose\n+++ b/x\n", "no file patches found in diff"},
      {"intro\n--- a/x\n", "expected +++ header after --- at line 2"},
      {"--- a/x\n+++ /dev/null\n@@ -1 +0,0 @@\n-a\n", "cannot determine target path from: +++ /dev/null"},
      {"--- a/x\n+++ b/\n@@ -1 +1 @@\n", "cannot determine target path from: +++ b/"},
      {"--- a/x\n+++ b/x\n-a\n", "file patch for 'x' has no hunks"},
      {"--- a/x\n+++ b/x\n@@ -1 @@\n", "malformed hunk header: @@ -1 @@"},
      {"--- a/x\n+++ b/x\n@@ -1 +1 +2 @@\n", "malformed hunk header: @@ -1 +1 +2 @@"},
      {"--- a/x\n+++ b/x\n@@ -a +1 @@\n", "invalid digit found in string"},
      {"--- a/x\n+++ b/x\n@@ -1 + @@\n", "cannot parse integer from empty string"},
  };
  for (const Case& c : cases) {
    auto r = parse_diff(c.diff);
    ASSERT_FALSE(r) << c.diff;
    EXPECT_EQ(r.error().message, c.error) << c.diff;
  }
}

std::vector<std::string> texts(const Hunk& h) {
  std::vector<std::string> out;
  for (const auto& l : h.lines) out.push_back(std::string(1, "+- "[l.kind == LineKind::Add ? 0 : l.kind == LineKind::Remove ? 1 : 2]) + l.text);
  return out;
}

TEST(PatchParse, PathAndHeaderForms) {
  auto r = parse_diff("--- a/src/x.rs\n+++ a/src/x.rs\t2024-01-01\n@@ -3,2 +3,2 @@ fn main()\n a\n-b\n+c\n");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].path, "a/src/x.rs");
  EXPECT_EQ((*r)[0].hunks[0].old_start, 3u);
  // Unicode white space separates the ranges too.
  auto nbsp = parse_diff("--- x\n+++ b/x\n@@ -5,1\u00a0+5,1 @@\n-a\n+b\n");
  ASSERT_TRUE(nbsp);
  EXPECT_EQ((*nbsp)[0].hunks[0].old_start, 5u);
}

std::string target_of(std::string_view plus_line) {
  auto r = parse_diff(std::string("--- a/x\n") + std::string(plus_line) + "\n@@ -0,0 +1 @@\n+a\n");
  return r ? (*r)[0].path : "error: " + r.error().message;
}

TEST(PatchParse, TargetPathEndsAtTabAndIsUnquoted) {
  using namespace std::string_literals;
  // A time stamp (diff -u) or git's trailing tab for a name holding a space is not part of it.
  EXPECT_EQ(target_of("+++ b/f\t2026-01-01 00:00:00.000000000 +0000"), "f");
  EXPECT_EQ(target_of("+++ b/a b.txt\t"), "a b.txt");
  EXPECT_EQ(target_of("+++ b/a b.txt"), "a b.txt");
  EXPECT_EQ(target_of("+++ f\tx\ty"), "f");
  // git's C-style quoting, undone before "b/" is removed.
  EXPECT_EQ(target_of("+++ \"b/caf\\303\\251.txt\""), "caf\u00e9.txt");
  EXPECT_EQ(target_of("+++ \"b/caf\\303\\251.txt\"\t2026-01-01"), "caf\u00e9.txt");
  EXPECT_EQ(target_of("+++ \"b/\\a\\b\\t\\n\\v\\f\\r\\\"\\\\\""), "\a\b\t\n\v\f\r\"\\");
  EXPECT_EQ(target_of("+++ \"a\\000b\""), "a\0b"s);
  EXPECT_EQ(target_of("+++ \"b/b/x\""), "b/x");
  EXPECT_EQ(target_of("+++ \"../x\""), "../x");
  EXPECT_EQ(target_of("+++ \"\\142/x\""), "x");  // \142 is "b": the prefix is removed after unquoting
  // Only a name that begins with a quote is unquoted.
  EXPECT_EQ(target_of("+++ b/\"q\""), "\"q\"");
  // Malformed quoted names, empty names and /dev/null cannot be targets.
  for (const char* bad : {"+++ \"b/x", "+++ \"", "+++ \"b/x\" ", "+++ \"b/x\"y", "+++ \"b/\"x\"", "+++ \"b/\\q\"",
                          "+++ \"b/\\400\"", "+++ \"b/\\12\"", "+++ \"b/\\18x\"", "+++ \"b/x\\\"", "+++ \"b/\\377\"",
                          "+++ \"b/\\303\"", "+++ \"b/\"", "+++ \"\"", "+++ \t2026-01-01", "+++ b/\tx", "+++ /dev/null\t1970-01-01",
                          "+++ \"/dev/null\""})
    EXPECT_EQ(target_of(bad), "error: cannot determine target path from: "s + bad) << bad;
}

TEST(PatchParse, FormatPatchSignatureEndsTheLastHunk) {
  // The counts are met where the signature begins; it runs to the next file header.
  const char* diff =
      "From 0123456789abcdef0123456789abcdef01234567 Mon Sep 17 00:00:00 2001\n"
      "Subject: [PATCH] two\n"
      "\n"
      "---\n"
      " x | 2 +-\n"
      "\n"
      "diff --git a/x b/x\n"
      "--- a/x\n"
      "+++ b/x\n"
      "@@ -1,2 +1,2 @@\n"
      " a\n"
      "-b\n"
      "+c\n"
      "-- \n"
      "2.39.5\n"
      "\n"
      "From 89abcdef0123456789abcdef0123456789abcdef Mon Sep 17 00:00:00 2001\n"
      "---\n"
      " y | 1 +\n"
      "diff --git a/y b/y\n"
      "--- a/y\n"
      "+++ b/y\n"
      "@@ -1 +1,2 @@\n"
      " d\n"
      "+e\n"
      "\\ No newline at end of file\n"
      "-- \r\n"
      "2.39.5\r\n"
      "+ anything\n"
      "- at all\n";
  auto r = parse_diff(diff);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ(texts((*r)[0].hunks[0]), (std::vector<std::string>{" a", "-b", "+c"}));
  EXPECT_EQ((*r)[1].path, "y");
  EXPECT_EQ(texts((*r)[1].hunks[0]), (std::vector<std::string>{" d", "+e"}));
  // Counts not met: the lenient end (the "-- " line is a removed line).
  auto unmet = parse_diff("--- a/x\n+++ b/x\n@@ -1,5 +1,3 @@\n a\n-b\n+c\n-- \n2.39.5\n");
  ASSERT_TRUE(unmet);
  EXPECT_EQ(texts((*unmet)[0].hunks[0]), (std::vector<std::string>{" a", "-b", "+c", "-- ", " 2.39.5"}));
  // Not exactly "-- ": the lenient end.
  auto other = parse_diff("--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n--\n2.39.5\n");
  ASSERT_TRUE(other);
  EXPECT_EQ(texts((*other)[0].hunks[0]), (std::vector<std::string>{" a", "-b", "+c", "--", " 2.39.5"}));
  // A hunk header after it (a stray hunk, which git refuses): not a signature, the lenient end.
  auto stray = parse_diff("--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n-- \n2.39.5\n@@ -5 +5 @@\n-y\n+z\n");
  ASSERT_TRUE(stray);
  ASSERT_EQ((*stray)[0].hunks.size(), 2u);
  EXPECT_EQ(texts((*stray)[0].hunks[0]), (std::vector<std::string>{" a", "-b", "+c", "-- ", " 2.39.5"}));
}

TEST(PatchParse, DashDashSpaceBeforeAHunkLineIsARemovedLine) {
  // After met counts, "-- " followed by a hunk line (empty, or beginning with a space, "+", "-" or
  // "\"), by the line that begins the next file patch ("diff ") or by nothing is a removed line "- "
  // past counts a model got wrong: the lenient end.
  struct Case {
    const char* tail;
    std::vector<std::string> rest;
  } cases[] = {
      {"", {}},
      {"+x\n b\n", {"+x", " b"}},
      {" \n b\n", {" ", " b"}},
      {"\n b\n", {" ", " b"}},
      {"-- b\n+B\n", {"-- b", "+B"}},
      {"-- \n2.39.5\n", {"-- ", " 2.39.5"}},
      {"\\ No newline at end of file\n", {}},
      {"\n", {" "}},
      {"\n--- a/y\n+++ b/y\n@@ -1 +1 @@\n-d\n+e\n", {" "}},
      {"--- a/y\n+++ b/y\n@@ -1 +1 @@\n-d\n+e\n", {}},
      {"diff --git a/y b/y\n--- a/y\n+++ b/y\n@@ -1 +1 @@\n-d\n+e\n", {" diff --git a/y b/y"}},
      {"diff -ruN a/y b/y\n--- a/y\n+++ b/y\n@@ -1 +1 @@\n-d\n+e\n", {" diff -ruN a/y b/y"}},
      {"diff --git a/y b/y\nnew file mode 100644\n", {" diff --git a/y b/y", " new file mode 100644"}},
  };
  for (const Case& c : cases) {
    auto r = parse_diff(std::string("--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n-- \n") + c.tail);
    ASSERT_TRUE(r) << c.tail;
    std::vector<std::string> want{" a", "-b", "+c", "-- "};
    want.insert(want.end(), c.rest.begin(), c.rest.end());
    EXPECT_EQ(texts((*r)[0].hunks[0]), want) << c.tail;
  }
  // The same before the signature of a mail: the hunk keeps it, and the signature ends the diff.
  auto last = parse_diff("From: t <t@t>\nSubject: [PATCH] x\n\n--- a/x\n+++ b/x\n@@ -1,2 +1 @@\n a\n-- \n-- \n2.39.5\n\n");
  ASSERT_TRUE(last);
  EXPECT_EQ(texts((*last)[0].hunks[0]), (std::vector<std::string>{" a", "-- "}));
}

TEST(PatchParse, SignatureOnlyInAMail) {
  // "-- " after met counts, followed by a line that is no hunk line, opens git's mail signature only
  // in a mail: a text with git's mbox line before its first file patch, or one that begins with a
  // block of mail header lines, up to the first blank line, holding both a "From: " and a "Subject: "
  // header. Elsewhere it is a removed line "- " past counts a model got wrong, whatever follows it:
  // the lenient end.
  struct Head {
    const char* text;
    bool mail;
  } heads[] = {
      {"", false},
      {"From 0123456789abcdef0123456789abcdef01234567 Mon Sep 17 00:00:00 2001\n", true},
      {"From 0123456789ABCDEF0123456789abcdef01234567 Mon Sep 17 00:00:00 2001\r\n", true},
      {"Here is the change.\n\nFrom 0123456789abcdef0123456789abcdef01234567 Mon Sep 17 00:00:00 2001\n", true},
      // mail headers that begin the text, in any order, folded or not, ended by a blank line
      {"From: t <t@t>\nSubject: [PATCH] c\n\n", true},
      {"Subject: [PATCH] c\nFrom: t <t@t>\n\nThe change.\n\n---\ndiff --git a/x b/x\n", true},
      {"From: t <t@t>\r\nSubject: [PATCH] c\r\n\r\n", true},
      {"Return-Path: <t@t>\nReceived: from localhost\n\tby localhost; Mon, 1 Jan 2026 00:00:00 +0000\n"
       "From: t <t@t>\nSubject: [PATCH] a subject\n folded by git\nX-Mailer: x\n\n",
       true},
      // the same after the line an mbox file writes before each mail (lore's, mutt's)
      {"From mboxrd@z Thu Jan  1 00:00:00 1970\nFrom: t <t@t>\nSubject: [PATCH] c\n\n", true},
      {"From t@t Mon Jan  1 00:00:00 2026\r\nReturn-Path: <t@t>\r\nFrom: t <t@t>\r\nSubject: [PATCH] c\r\n\r\n", true},
      // not git's mbox line: 39 digits, a letter that is no hexadecimal digit, another date
      {"From 0123456789abcdef0123456789abcdef0123456 Mon Sep 17 00:00:00 2001\n", false},
      {"From 0123456789abcdef0123456789abcdef0123456g Mon Sep 17 00:00:00 2001\n", false},
      {"From 0123456789abcdef0123456789abcdef01234567 Mon Sep 18 00:00:00 2001\n", false},
      {"From the docs, this should work:\n", false},
      {"From the docs, this should work:\nSubject: [PATCH] c\n\n", false},
      {"From t@t Mon Jan  1 00:00:00 2026\nSubject: [PATCH] c\n\n", false},
      {"From  t@t Mon Jan  1 00:00:00 2026\nFrom: t <t@t>\nSubject: [PATCH] c\n\n", false},
      {"From t@t Mon Jan  1 00:00:00 2026\n From: t <t@t>\nSubject: [PATCH] c\n\n", false},
      // a "Subject: " line in prose or in a fenced block
      {"Subject: [PATCH] c\n", false},
      {"Subject: make c\n\nHere is the diff:\n\n", false},
      {"Here is the change.\n\nSubject: [PATCH] c\n\n---\ndiff --git a/x b/x\n", false},
      {"```\nSubject: c\n", false},
      // mail headers that do not begin the text
      {"Here is the change.\n\nFrom: t <t@t>\nSubject: [PATCH] c\n\n", false},
      {"```\nFrom: t <t@t>\nSubject: [PATCH] c\n\n", false},
      {"\nFrom: t <t@t>\nSubject: [PATCH] c\n\n", false},
      {" From: t <t@t>\nSubject: [PATCH] c\n\n", false},
      // a block without both headers before its blank line, or with a line that is no header line
      {"From: someone\n", false},
      {"From: t <t@t>\n\nSubject: [PATCH] c\n\n", false},
      {"From: t <t@t>\nthe subject is below\nSubject: [PATCH] c\n\n", false},
      {"From: t <t@t>\nSubject: [PATCH] c\n", false},  // the diff follows without a blank line
      {"From : t <t@t>\nSubject: [PATCH] c\n\n", false},
      {"From:t <t@t>\nSubject: [PATCH] c\n\n", false},
      {"From: t <t@t>\nSubject:c\n\n", false},
      {"from: t <t@t>\nsubject: c\n\n", false},
      // after the first file patch begins
      {"diff --git a/x b/x\nFrom 0123456789abcdef0123456789abcdef01234567 Mon Sep 17 00:00:00 2001\n", false},
  };
  struct Tail {
    const char* text;
    std::vector<std::string> rest;  // the hunk's lines after "-- " outside a mail
  } tails[] = {
      {"```\n", {" ```"}},
      {"Let me know if you need anything else.\n", {" Let me know if you need anything else."}},
      {"2.39.5\n", {" 2.39.5"}},
      {"```\n\nLet me know.\n", {" ```", " ", " Let me know."}},
      {"2.39.5\n\n", {" 2.39.5", " "}},
  };
  for (const Head& head : heads) {
    for (const Tail& tail : tails) {
      std::string diff = std::string(head.text) + "--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n-- \n" + tail.text;
      auto r = parse_diff(diff);
      ASSERT_TRUE(r) << diff;
      std::vector<std::string> want{" a", "-b", "+c"};
      if (!head.mail) {
        want.push_back("-- ");
        want.insert(want.end(), tail.rest.begin(), tail.rest.end());
      }
      EXPECT_EQ(texts((*r)[0].hunks[0]), want) << diff;
    }
  }
  // After file patches without hunks too.
  const char* hunkless =
      "--- a/f\n+++ b/f\n@@ -1 +1 @@\n-b\n+B\ndiff --git a/z b/z\nold mode 100644\nnew mode 100755\n-- \n2.39.5\n";
  auto bare = parse_diff(hunkless);
  ASSERT_TRUE(bare);
  EXPECT_EQ(texts((*bare)[0].hunks[0]).size(), 7u);
  auto mail = parse_diff(std::string("From: t <t@t>\nSubject: [PATCH] f\n\n") + hunkless);
  ASSERT_TRUE(mail);
  EXPECT_EQ(texts((*mail)[0].hunks[0]), (std::vector<std::string>{"-b", "+B"}));
}

TEST(PatchParse, SignatureAfterFilePatchesWithoutHunks) {
  // git format-patch output whose last file patches have no hunk (an empty new file, a mode
  // change, a binary patch): the signature ends the diff after them.
  const char* head =
      "From 0123456789abcdef0123456789abcdef01234567 Mon Sep 17 00:00:00 2001\n"
      "Subject: [PATCH] f\n"
      "\n"
      "---\n"
      "diff --git a/f b/f\n"
      "--- a/f\n"
      "+++ b/f\n"
      "@@ -1,2 +1,2 @@\n"
      " a\n"
      "-b\n"
      "+B\n"
      "diff --git a/z-bin b/z-bin\n"
      "index 88768efdf77ec78c9a995f94881793be6a41752b..7a621bfba38a02344e9ca2a9bfac7e10ef51bd6e 100644\n"
      "GIT binary patch\n"
      "literal 9\n"
      "QcmZQzO3KVjEUGjD01IIPx&QzG\n"
      "\n"
      "literal 5\n"
      "McmZQzOv=my00M6TI{*Lx\n"
      "\n"
      "diff --git a/z-empty b/z-empty\n"
      "new file mode 100644\n"
      "index 0000000..e69de29\n"
      "diff --git a/z-mode b/z-mode\n"
      "old mode 100644\n"
      "new mode 100755\n"
      "-- \n";
  auto r = parse_diff(std::string(head) + "2.39.5\n\n");
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(texts((*r)[0].hunks[0]), (std::vector<std::string>{" a", "-b", "+B"}));
  // A hunk line after the "-- ", or nothing: no signature, the lenient end.
  for (const char* tail : {"", "+x\n"}) {
    auto lenient = parse_diff(std::string(head) + tail);
    ASSERT_TRUE(lenient);
    EXPECT_EQ(texts((*lenient)[0].hunks[0]).size(), 19u + (*tail != 0)) << tail;
  }
  // Lines that are no file patch before it: no signature, the lenient end.
  auto prose = parse_diff("--- a/f\n+++ b/f\n@@ -1 +1 @@\n-b\n+B\nprose\n-- \n2.39.5\n");
  ASSERT_TRUE(prose);
  EXPECT_EQ(texts((*prose)[0].hunks[0]), (std::vector<std::string>{"-b", "+B", " prose", "-- ", " 2.39.5"}));
}

TEST(PatchParse, CountsDelimitHunks) {
  // A removed line "-- x" is written "--- x" and stays in its hunk; git's header lines between
  // files are skipped.
  const char* diff =
      "diff --git a/one.sql b/one.sql\n"
      "index 1111111..2222222 100644\n"
      "--- a/one.sql\n"
      "+++ b/one.sql\n"
      "@@ -1,3 +1,2 @@\n"
      " select 1;\n"
      "--- comment\n"
      " select 2;\n"
      "diff --git a/two.txt b/two.txt\n"
      "new file mode 100644\n"
      "index 0000000..3333333\n"
      "--- /dev/null\n"
      "+++ b/two.txt\n"
      "@@ -0,0 +1 @@\n"
      "+hello\n";
  auto r = parse_diff(diff);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].path, "one.sql");
  EXPECT_EQ(texts((*r)[0].hunks[0]), (std::vector<std::string>{" select 1;", "--- comment", " select 2;"}));
  EXPECT_EQ((*r)[1].path, "two.txt");
  EXPECT_EQ(texts((*r)[1].hunks[0]), (std::vector<std::string>{"+hello"}));
}

TEST(PatchParse, WrongCountsFallBackToLenientBodies) {
  // Overstated counts: the body runs to the end of the diff.
  auto over = parse_diff("--- a/x\n+++ b/x\n@@ -1,99 +1,1 @@\n-a\n+b\n");
  ASSERT_TRUE(over);
  EXPECT_EQ(texts((*over)[0].hunks[0]), (std::vector<std::string>{"-a", "+b"}));
  // Understated counts: the lines after the counted ones still belong to the hunk.
  auto under = parse_diff("--- a/x\n+++ b/x\n@@ -1,1 +1,1 @@\n a\n-b\n+c\n\n");
  ASSERT_TRUE(under);
  EXPECT_EQ(texts((*under)[0].hunks[0]), (std::vector<std::string>{" a", "-b", "+c", " "}));
  // Trailing blank lines after a correctly counted hunk are not context.
  auto trailing = parse_diff("--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n\n\n");
  ASSERT_TRUE(trailing);
  EXPECT_EQ(texts((*trailing)[0].hunks[0]), (std::vector<std::string>{"-a", "+b"}));
  // Unprefixed lines are context in a lenient body.
  auto prose = parse_diff("--- a/x\n+++ b/x\n@@ -1,5 +1,5 @@\nplain\n-a\n+b\n");
  ASSERT_TRUE(prose);
  EXPECT_EQ(texts((*prose)[0].hunks[0]), (std::vector<std::string>{" plain", "-a", "+b"}));
}

TEST(PatchParse, NoNewlineMarkerAndLineEnds) {
  auto r = parse_diff("--- a/x\r\n+++ b/x\r\n@@ -1 +1 @@\r\n-a\r\n\\ No newline at end of file\r\n+b\r\n"
                      "\\ No newline at end of file\r\n");
  ASSERT_TRUE(r);
  const Hunk& h = (*r)[0].hunks[0];
  ASSERT_EQ(h.lines.size(), 2u);
  EXPECT_EQ(h.lines[0], (HunkLine{LineKind::Remove, "a", true, true}));
  EXPECT_EQ(h.lines[1], (HunkLine{LineKind::Add, "b", true, true}));
  // The diff's last line without a line feed.
  auto cut = parse_diff("--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b");
  ASSERT_TRUE(cut);
  EXPECT_EQ((*cut)[0].hunks[0].lines[0], (HunkLine{LineKind::Remove, "a", false, false, false}));
  EXPECT_EQ((*cut)[0].hunks[0].lines[1], (HunkLine{LineKind::Add, "b", false, false, true}));
}

TEST(PatchParse, SeveralHunksAndFiles) {
  auto r = parse_diff("--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n@@ -9 +9 @@\n-c\n+d\n--- a/y\n+++ y\n@@ -2 +2 @@\n-e\n+f\n");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].hunks.size(), 2u);
  EXPECT_EQ((*r)[0].hunks[1].old_start, 9u);
  EXPECT_EQ((*r)[1].path, "y");
}

}  // namespace
}  // namespace dorv_tools::patch
