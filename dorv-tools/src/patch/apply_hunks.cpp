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

// Whether every line of the file that has a line end has the same one, and there is one: a last
// line without its line feed has none and says nothing about the file's. An empty file, one whose
// only line has no line feed, and one that mixes line ends have no single line end.
bool ends_one_way(const std::vector<Line>& file) {
  std::string_view one;
  for (const Line& f : file) {
    if (f.end.empty()) continue;
    if (!one.empty() && f.end != one) return false;
    one = f.end;
  }
  return !one.empty();
}

// How a hunk's added lines end.
enum class AddedEnds : std::uint8_t {
  AsGiven,  // as the diff writes them
  FileOwn,  // the file's own line end
};

// The line end of an added line. As given, the line ends as the diff writes it (a line the diff
// leaves without its line feed, its last, takes the file's own). Otherwise it takes the file's own
// line end, so the file gets no line end that neither it nor the diff's matching lines had.
std::string_view added_line_end(const HunkLine& l, AddedEnds ends, std::string_view file_end) {
  const bool verbatim = ends == AddedEnds::AsGiven;
  if (l.no_newline) return verbatim && l.crlf ? "\r" : "";
  if (!verbatim) return file_end;
  if (l.crlf) return "\r\n";
  return l.unended ? file_end : "\n";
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
  const bool one_way = ends_one_way(file);
  FileLines lines(split_lines(text));

  std::vector<Line> out;
  out.reserve(n);
  std::size_t cursor = 0;
  for (const Hunk& hunk : hunks) {
    std::vector<std::string_view> old = old_lines_of(hunk);
    std::size_t pos;
    AddedEnds ends;
    if (old.empty()) {
      // Nothing to match: in a file whose lines all end one way the added lines take that end, as
      // GNU patch strips a diff's carriage returns by default; elsewhere the diff's ends are all
      // there is to go by. (The file's first line then has the single end, so added_end is it.)
      pos = insertion_point(hunk, n);
      ends = one_way ? AddedEnds::FileOwn : AddedEnds::AsGiven;
    } else {
      auto found = locate_hunk(lines, old, hunk.old_start);
      if (!found) return std::unexpected(no_location(hunk));
      pos = found->position;
      // Matched loosely (a diff written without the file's carriage returns, or with carriage
      // returns against a file that has none, or a white-space-tolerant match), the added lines
      // take the file's own line end.
      ends = found->exact && matches_byte_for_byte(hunk, file, pos) ? AddedEnds::AsGiven : AddedEnds::FileOwn;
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
          out.push_back({l.text, added_line_end(l, ends, added_end)});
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
