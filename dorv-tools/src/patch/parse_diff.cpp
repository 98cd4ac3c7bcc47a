#include "dorv-tools/src/patch/parse_diff.hpp"

#include <cctype>
#include <optional>

#include <fmt/format.h>

#include "platform/text/utf8.hpp"
#include "platform/text/white_space.hpp"
#include "dorv-tools/src/patch/split_lines.hpp"

namespace dorv_tools::patch {
namespace {

constexpr std::string_view kNoNewline = "\\ No newline at end of file";
// The line that opens the signature `git format-patch` writes after the last hunk.
constexpr std::string_view kSignature = "-- ";

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool is_hunk_header(std::string_view line) { return starts_with(line, "@@ "); }
bool is_file_header(std::string_view line) { return starts_with(line, "--- "); }

LineKind classify(std::string_view line) {
  if (line.empty()) return LineKind::Context;
  switch (line[0]) {
    case '+': return LineKind::Add;
    case '-': return LineKind::Remove;
    default: return LineKind::Context;
  }
}

HunkLine make_line(const Line& line) {
  std::string_view t = line.text;
  LineKind kind = classify(t);
  bool prefixed = !t.empty() && (t[0] == '+' || t[0] == '-' || t[0] == ' ');
  return HunkLine{kind, std::string(prefixed ? t.substr(1) : t), line.end == "\r\n", false, line.end.empty()};
}

// Splits at runs of Unicode White_Space; leading and trailing runs give no pieces.
std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0, start = 0;
  bool in_piece = false;
  while (i < s.size()) {
    std::size_t at = i;
    bool ws = text::is_white_space(text::decode(s, i));
    if (ws && in_piece) {
      out.push_back(s.substr(start, at - start));
      in_piece = false;
    } else if (!ws && !in_piece) {
      start = at;
      in_piece = true;
    }
  }
  if (in_piece) out.push_back(s.substr(start));
  return out;
}

Result<std::uint64_t> parse_u64(std::string_view s) {
  if (s.empty()) return fail("cannot parse integer from empty string");
  if (s[0] == '+') {
    s.remove_prefix(1);
    if (s.empty()) return fail("invalid digit found in string");
  }
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, static_cast<unsigned>(c - '0'), &v))
      return fail("number too large to fit in target type");
  }
  return v;
}

struct HunkBounds {
  std::size_t body_end;  // one past the last body line
  std::size_t next;      // where parsing goes on
};

// Whether a line can be a hunk's body line: empty (a blank context line) or beginning with a
// space, "+", "-" or "\".
bool is_hunk_line(std::string_view line) {
  return line.empty() || line[0] == ' ' || line[0] == '+' || line[0] == '-' || line[0] == '\\';
}

// Whether a line begins a file patch ahead of its "--- " line: git's "diff --git " line, or the
// "diff " line diff -r writes.
bool begins_file_patch(std::string_view line) { return starts_with(line, "diff "); }

// Whether a line is git's mbox line: "From ", the commit's 40 hexadecimal digits, and the fixed date
// git writes there.
bool is_mbox_line(std::string_view line) {
  constexpr std::string_view kFrom = "From ", kDate = " Mon Sep 17 00:00:00 2001";
  constexpr std::size_t kDigits = 40;
  if (line.size() != kFrom.size() + kDigits + kDate.size() || !starts_with(line, kFrom) || !line.ends_with(kDate))
    return false;
  for (char c : line.substr(kFrom.size(), kDigits))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Whether a line is a mail header line: a field name of printable ASCII characters other than ":",
// then ":".
bool is_header_line(std::string_view line) {
  std::size_t k = 0;
  while (k < line.size() && line[k] >= '!' && line[k] <= '~' && line[k] != ':') ++k;
  return k > 0 && k < line.size() && line[k] == ':';
}

// Whether a line can be the line an mbox file writes before each mail: "From ", then the envelope
// sender and a date ("From mboxrd@z Thu Jan  1 00:00:00 1970", "From t@t Mon Jan  1 00:00:00 2026").
// Not a header line itself: the mail's headers follow it.
bool is_mbox_separator(std::string_view line) {
  return starts_with(line, "From ") && line.size() > 5 && line[5] != ' ';
}

// Whether the text begins with a block of mail header lines, up to its first blank line, that holds
// both a "From: " and a "Subject: " header, as a mail saved by a mail client does (in an mbox file,
// after the mbox's own "From " line). A line beginning with a space or a tab continues the header
// before it (a folded header). Prose or a fence before the block, or a line in it that is no header
// line, makes no such block.
bool begins_with_mail_headers(const std::vector<Line>& lines) {
  const std::size_t first = !lines.empty() && is_mbox_separator(lines[0].text) ? 1 : 0;
  bool from = false, subject = false;
  for (std::size_t k = first; k < lines.size() && !lines[k].text.empty(); ++k) {
    std::string_view t = lines[k].text;
    if (k > first && (t[0] == ' ' || t[0] == '\t')) continue;
    if (!is_header_line(t)) return false;
    from = from || starts_with(t, "From: ");
    subject = subject || starts_with(t, "Subject: ");
  }
  return from && subject;
}

// Whether the text is a mail, the only place git's signature can be: git's mbox line comes before
// its first file patch (its "diff " or "--- " line), or the text begins with mail headers. A
// "Subject: " line anywhere else (a model's prose, a fenced block) makes no mail.
bool is_mail(const std::vector<Line>& lines) {
  if (begins_with_mail_headers(lines)) return true;
  for (const Line& line : lines) {
    if (begins_file_patch(line.text) || is_file_header(line.text)) return false;
    if (is_mbox_line(line.text)) return true;
  }
  return false;
}

// Whether lines[k], a line that is exactly "-- " in a mail, opens git's mail signature: everything
// from it up to the end of the diff or the next file header. It does when the line after it is no
// hunk line and does not begin a file patch (git writes its version there) and no hunk header
// follows before the next file header or the end (git refuses a hunk header there, as a hunk
// without a file header; dropping that hunk unannounced would be worse). Followed by a hunk line,
// by the start of a file patch or by nothing, it is a removed line "- " past counts a model got
// wrong.
bool opens_signature(const std::vector<Line>& lines, std::size_t k) {
  if (k + 1 >= lines.size() || is_hunk_line(lines[k + 1].text) || begins_file_patch(lines[k + 1].text))
    return false;
  for (std::size_t m = k + 1; m < lines.size() && !is_file_header(lines[m].text); ++m)
    if (is_hunk_header(lines[m].text)) return false;
  return true;
}

// The body delimited by the header's counts, when the lines agree with them: every line fits the
// remaining counts, and what follows the counted lines up to the next hunk or file header is git's
// mail signature, in a `mail` (at once, or after file patches without hunks: lines from a
// "diff --git " line on, an empty new file, a mode change or a binary patch), or holds nothing that
// looks like a body line.
std::optional<HunkBounds> counted_bounds(const std::vector<Line>& lines, std::size_t j, std::uint64_t old_count,
                                         std::uint64_t new_count, bool mail) {
  const std::size_t n = lines.size();
  while (old_count > 0 || new_count > 0) {
    if (j >= n || is_hunk_header(lines[j].text)) return std::nullopt;
    std::string_view t = lines[j++].text;
    if (t == kNoNewline) continue;
    switch (classify(t)) {
      case LineKind::Context:
        if (old_count == 0 || new_count == 0) return std::nullopt;
        --old_count;
        --new_count;
        break;
      case LineKind::Remove:
        if (old_count == 0) return std::nullopt;
        --old_count;
        break;
      case LineKind::Add:
        if (new_count == 0) return std::nullopt;
        --new_count;
        break;
    }
  }
  while (j < n && lines[j].text == kNoNewline) ++j;
  const bool hunkless_patches = j < n && starts_with(lines[j].text, "diff --git ");
  std::size_t k = j;
  for (; k < n && !is_hunk_header(lines[k].text) && !is_file_header(lines[k].text); ++k) {
    std::string_view t = lines[k].text;
    if (mail && t == kSignature && (k == j || hunkless_patches) && opens_signature(lines, k)) return HunkBounds{j, k};
    if (!t.empty() && (t[0] == ' ' || t[0] == '+' || t[0] == '-')) return std::nullopt;
  }
  return HunkBounds{j, k};
}

HunkBounds lenient_bounds(const std::vector<Line>& lines, std::size_t j) {
  while (j < lines.size() && !is_hunk_header(lines[j].text) && !is_file_header(lines[j].text)) ++j;
  return HunkBounds{j, j};
}

// Undoes git's C-style quoting of a name: the text between the double quotes, with \a \b \t \n
// \v \f \r \" \\ and three-digit octal escapes (\000 to \377) replaced by the bytes they stand
// for. None when `quoted` is not exactly one such string or the bytes are not UTF-8.
std::optional<std::string> unquote_c_style(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  std::string_view body = quoted.substr(1, quoted.size() - 2);
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '"') return std::nullopt;  // a quote inside must be escaped
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == body.size()) return std::nullopt;
    switch (char e = body[i]) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'v': out += '\v'; break;
      case 'f': out += '\f'; break;
      case 'r': out += '\r'; break;
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      default: {
        auto octal = [](char d) { return d >= '0' && d <= '7'; };
        if (e < '0' || e > '3' || i + 2 >= body.size() || !octal(body[i + 1]) || !octal(body[i + 2]))
          return std::nullopt;
        out += static_cast<char>(((e - '0') << 6) | ((body[i + 1] - '0') << 3) | (body[i + 2] - '0'));
        i += 2;
      }
    }
  }
  if (!text::is_utf8(out)) return std::nullopt;
  return out;
}

// The target path of a "+++ " line: the name ends at its first tab (what follows is a time stamp,
// or git's marker for a name holding a space); a name in double quotes is unquoted; then one
// leading "b/" is removed. None when the name is quoted but malformed.
std::optional<std::string> target_path(std::string_view plus_line) {
  std::string_view name = plus_line.substr(4);
  if (auto tab = name.find('\t'); tab != std::string_view::npos) name = name.substr(0, tab);
  std::string path;
  if (starts_with(name, "\"")) {
    auto unquoted = unquote_c_style(name);
    if (!unquoted) return std::nullopt;
    path = std::move(*unquoted);
  } else {
    path = std::string(name);
  }
  if (path.starts_with("b/")) path.erase(0, 2);
  return path;
}

// Parses the hunk whose header is lines[i]; returns it and the index parsing goes on at. `mail`:
// the text is a mail, where git's signature may end the hunk.
Result<std::pair<Hunk, std::size_t>> parse_hunk(const std::vector<Line>& lines, std::size_t i, bool mail) {
  std::string_view header = lines[i].text;
  std::string_view ranges = header.substr(3);
  if (auto cut = ranges.find(" @@"); cut != std::string_view::npos) ranges = ranges.substr(0, cut);
  auto pieces = split_white_space(ranges);
  if (pieces.size() != 2) return fail(fmt::format("malformed hunk header: {}", header));
  std::string_view old_range = pieces[0], new_range = pieces[1];
  if (starts_with(old_range, "-")) old_range.remove_prefix(1);
  if (starts_with(new_range, "+")) new_range.remove_prefix(1);
  auto old_r = parse_hunk_range(old_range);
  if (!old_r) return std::unexpected(old_r.error());
  auto new_r = parse_hunk_range(new_range);
  if (!new_r) return std::unexpected(new_r.error());

  auto bounds = counted_bounds(lines, i + 1, old_r->second, new_r->second, mail);
  if (!bounds) bounds = lenient_bounds(lines, i + 1);
  Hunk hunk;
  hunk.old_start = old_r->first;
  for (std::size_t j = i + 1; j < bounds->body_end; ++j) {
    if (lines[j].text == kNoNewline) {
      if (!hunk.lines.empty()) hunk.lines.back().no_newline = true;
      continue;
    }
    hunk.lines.push_back(make_line(lines[j]));
  }
  return std::pair<Hunk, std::size_t>(std::move(hunk), bounds->next);
}

}  // namespace

Result<std::pair<std::uint64_t, std::uint64_t>> parse_hunk_range(std::string_view range) {
  std::string_view start = range, count;
  bool has_count = false;
  if (auto comma = range.find(','); comma != std::string_view::npos) {
    start = range.substr(0, comma);
    count = range.substr(comma + 1);
    has_count = true;
  }
  auto s = parse_u64(start);
  if (!s) return std::unexpected(s.error());
  std::uint64_t c = 1;
  if (has_count) {
    auto parsed = parse_u64(count);
    if (!parsed) return std::unexpected(parsed.error());
    c = *parsed;
  }
  return std::pair<std::uint64_t, std::uint64_t>(*s, c);
}

Result<std::vector<FilePatch>> parse_diff(std::string_view diff) {
  auto lines = split_lines_with_ends(diff);
  const std::size_t n = lines.size();
  const bool mail = is_mail(lines);
  std::vector<FilePatch> patches;
  std::size_t i = 0;
  while (i < n) {
    if (!is_file_header(lines[i].text)) {
      ++i;
      continue;
    }
    if (i + 1 >= n || !starts_with(lines[i + 1].text, "+++ "))
      return fail(fmt::format("expected +++ header after --- at line {}", i + 1));
    std::string_view plus = lines[i + 1].text;
    std::optional<std::string> path = target_path(plus);
    if (!path || path->empty() || *path == "/dev/null")
      return fail(fmt::format("cannot determine target path from: {}", plus));
    if (i + 2 >= n || !is_hunk_header(lines[i + 2].text))
      return fail(fmt::format("file patch for '{}' has no hunks", *path));
    FilePatch fp{std::move(*path), {}};
    i += 2;
    while (i < n && is_hunk_header(lines[i].text)) {
      auto hunk = parse_hunk(lines, i, mail);
      if (!hunk) return std::unexpected(hunk.error());
      fp.hunks.push_back(std::move(hunk->first));
      i = hunk->second;
    }
    patches.push_back(std::move(fp));
  }
  if (patches.empty()) return fail("no file patches found in diff");
  return patches;
}

}  // namespace dorv_tools::patch
