#include "dorv-tools/src/patch/apply_hunks.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "dorv-tools/src/patch/locate_hunk.hpp"
#include "dorv-tools/src/patch/split_lines.hpp"

namespace dorv_tools::patch {
namespace {

std::vector<std::string_view> old_lines_of(const Hunk& hunk) {
  std::vector<std::string_view> old;
  for (const HunkLine& l : hunk.lines)
    if (l.kind != LineKind::Add) old.push_back(l.text);
  return old;
}

// A hunk without old lines goes in after line old_start, as the unified format describes an
// empty old range (old_start 0 puts it at the top).
std::size_t insertion_point(const Hunk& hunk, std::size_t n) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(hunk.old_start, n));
}

// Whether a diff line and the file line it was found at, whose texts are equal, also end alike,
// carriage returns included. A line the diff leaves without its line feed (the diff's last line)
// says nothing about its end, and so does not count as alike.
bool ends_alike(const HunkLine& l, const Line& f) {
  if (l.unended) return false;
  if (l.no_newline) return !l.crlf && f.end.empty();  // with crlf the line's text ends in "\r"
  return f.end == (l.crlf ? std::string_view("\r\n") : std::string_view("\n"));
}

// Whether the hunk's old lines, found by the exact pass at `pos`, match the file byte for byte.
bool matches_byte_for_byte(const Hunk& hunk, const std::vector<Line>& file, std::size_t pos) {
  for (const HunkLine& l : hunk.lines)
    if (l.kind != LineKind::Add && !ends_alike(l, file[pos++])) return false;
  return true;
}

// How a hunk's old lines matched the file.
enum class Match : std::uint8_t {
  ByteForByte,  // carriage returns included
  Loosely,      // only with carriage returns, or white space, set aside
  NoOldLines,   // nothing to match: the hunk only adds lines
};

// The line end of an added line. Matched byte for byte, the line ends as the diff writes it.
// Matched loosely (a diff written without the file's carriage returns, or with carriage returns
// against a file that has none, or a white-space-tolerant match), it takes the file's own line end,
// so the file gets no line end that neither it nor the diff's matching lines had. Without old
// lines, a line feed alone stands for the file's own line end.
std::string_view added_line_end(const HunkLine& l, Match match, std::string_view file_end) {
  const bool verbatim = match == Match::ByteForByte;
  if (l.no_newline) return verbatim && l.crlf ? "\r" : "";
  if (l.crlf && match != Match::Loosely) return "\r\n";
  return verbatim && !l.unended ? "\n" : file_end;
}

ToolsError no_location(const Hunk& hunk) {
  std::string_view first;
  for (const HunkLine& l : hunk.lines)
    if (l.kind != LineKind::Add) {
      first = l.text;
      break;
    }
  return ToolsError{fmt::format(
      "context mismatch: hunk near line {} does not match the file (no location found within {} lines even with "
      "whitespace tolerance); first expected context/remove line was '{}'",
      hunk.old_start, kSearchWindow, first)};
}

}  // namespace

Result<std::string> apply_hunks(std::string_view text, const std::vector<Hunk>& hunks) {
  const std::vector<Line> file = split_lines_with_ends(text);
  const std::size_t n = file.size();
  const std::string_view added_end = (n > 0 && file[0].end == "\r\n") ? "\r\n" : "\n";
  FileLines lines(split_lines(text));

  std::vector<Line> out;
  out.reserve(n);
  std::size_t cursor = 0;
  for (const Hunk& hunk : hunks) {
    std::vector<std::string_view> old = old_lines_of(hunk);
    std::size_t pos;
    Match match = Match::NoOldLines;
    if (old.empty()) {
      pos = insertion_point(hunk, n);
    } else {
      auto found = locate_hunk(lines, old, hunk.old_start);
      if (!found) return std::unexpected(no_location(hunk));
      pos = found->position;
      match = found->exact && matches_byte_for_byte(hunk, file, pos) ? Match::ByteForByte : Match::Loosely;
    }
    if (pos < cursor)
      return fail(fmt::format(
          "context mismatch: hunk near line {} resolves to line {} which overlaps an already-applied hunk",
          hunk.old_start, pos + 1));
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(cursor),
               file.begin() + static_cast<std::ptrdiff_t>(pos));
    cursor = pos;
    for (const HunkLine& l : hunk.lines) {
      switch (l.kind) {
        case LineKind::Remove:
          ++cursor;
          break;
        case LineKind::Add:
          out.push_back({l.text, added_line_end(l, match, added_end)});
          break;
        case LineKind::Context:
          out.push_back(file[cursor++]);
          break;
      }
    }
  }
  out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(cursor), file.end());

  std::string result;
  std::size_t total = 0;
  for (const Line& l : out) total += l.text.size() + 2;
  result.reserve(total);
  for (std::size_t k = 0; k < out.size(); ++k) {
    result += out[k].text;
    std::string_view end = out[k].end;
    // A line left without its line feed (no end, or "\r": an added line the diff ends in a carriage
    // return and "\ No newline at end of file") that is not the last gets the file's own ending.
    if (k + 1 < out.size() && (end.empty() || end == "\r")) end = added_end;
    result += end;
  }
  return result;
}

}  // namespace dorv_tools::patch
