/*
 * Finds where a hunk's old lines begin in a file. It first compares bytes exactly near the hunk's
 * anchor, then compares trimmed copies of both sides while tolerating white space. FileLines
 * builds each trimmed copy at most once per object. locate_hunk runs the passes in order and
 * reports whether the exact one succeeded.
 */
#include "dorv-tools/src/patch/locate_hunk.hpp"

#include <algorithm>

#include "platform/text/white_space.hpp"

namespace dorv_tools::patch {
namespace {

// The caller keeps s + old.size() within file.size(): exact_pass checks it in fits, tolerant_pass
// in its loop bound.
bool matches_at(const std::vector<std::string_view>& file, const std::vector<std::string_view>& old, std::size_t s) {
  for (std::size_t k = 0; k < old.size(); ++k)
    if (file[s + k] != old[k]) return false;
  return true;
}

std::optional<std::size_t> exact_pass(const std::vector<std::string_view>& file,
                                      const std::vector<std::string_view>& old, std::size_t anchor) {
  const std::size_t n = file.size(), m = old.size();
  auto fits = [&](std::size_t s) { return s + m <= n && matches_at(file, old, s); };
  // Candidates alternate around the anchor: anchor 10 tries 10, 11, 9, 12, 8 and so on. Lower
  // candidates stop at 0, and higher ones past the end fail fits.
  if (fits(anchor)) return anchor;
  for (std::size_t d = 1; d <= kSearchWindow; ++d) {
    if (fits(anchor + d)) return anchor + d;
    if (d <= anchor && fits(anchor - d)) return anchor - d;
  }
  return std::nullopt;
}

// Succeeds only when the (already trimmed) old lines occur exactly once in the file and that
// occurrence is within the window of the anchor.
std::optional<std::size_t> tolerant_pass(const std::vector<std::string_view>& file,
                                         const std::vector<std::string_view>& old, std::size_t anchor) {
  const std::size_t n = file.size(), m = old.size();
  if (n < m) return std::nullopt;
  std::optional<std::size_t> found;
  for (std::size_t s = 0; s + m <= n; ++s) {
    if (!matches_at(file, old, s)) continue;
    // A second match rejects the hunk even when the first lies inside the window.
    if (found) return std::nullopt;  // ambiguous
    found = s;
  }
  if (!found) return std::nullopt;
  std::size_t distance = *found > anchor ? *found - anchor : anchor - *found;
  if (distance > kSearchWindow) return std::nullopt;
  return found;
}

template <class Trim>
std::vector<std::string_view> trim_all(const std::vector<std::string_view>& lines, Trim trim) {
  std::vector<std::string_view> out;
  out.reserve(lines.size());
  for (auto l : lines) out.push_back(trim(l));
  return out;
}

}  // namespace

const std::vector<std::string_view>& FileLines::trimmed_end() {
  if (!trimmed_end_) trimmed_end_ = trim_all(lines_, text::trim_end);
  return *trimmed_end_;
}

const std::vector<std::string_view>& FileLines::trimmed() {
  if (!trimmed_) trimmed_ = trim_all(lines_, text::trim);
  return *trimmed_;
}

std::optional<Location> locate_hunk(FileLines& file, const std::vector<std::string_view>& old_lines,
                                    std::uint64_t old_start) {
  const std::size_t n = file.size();
  // old_start 0 (a "-0,0" insertion) and 1 both give anchor 0. A start past the end is clamped:
  // old_start 500 in a 100-line file gives 100.
  std::size_t anchor = old_start == 0 ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(old_start - 1, n));
  if (auto s = exact_pass(file.exact(), old_lines, anchor)) return Location{*s, true};
  // The trailing-white-space pass runs first, so a match unique under that stricter trim wins. The
  // old lines are trimmed anew on every call.
  auto s = tolerant_pass(file.trimmed_end(), trim_all(old_lines, text::trim_end), anchor);
  if (!s) s = tolerant_pass(file.trimmed(), trim_all(old_lines, text::trim), anchor);
  if (!s) return std::nullopt;
  return Location{*s, false};
}

}  // namespace dorv_tools::patch
