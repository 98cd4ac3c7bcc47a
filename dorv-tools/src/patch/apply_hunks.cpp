#include "dorv-tools/src/patch/apply_hunks.hpp"

#include <algorithm>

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
    if (old.empty()) {
      pos = insertion_point(hunk, n);
    } else {
      auto found = locate_hunk(lines, old, hunk.old_start);
      if (!found) return std::unexpected(no_location(hunk));
      pos = *found;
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
          out.push_back({l.text, l.no_newline ? std::string_view() : l.crlf ? "\r\n" : added_end});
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
    bool last = k + 1 == out.size();
    result += (out[k].end.empty() && !last) ? added_end : out[k].end;
  }
  return result;
}

}  // namespace dorv_tools::patch
