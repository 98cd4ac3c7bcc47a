// Lenient parsing of a multi-file unified diff.
//
// Everything before the first "--- " line is ignored. A hunk ends where its header's line counts
// say it does when the lines agree with those counts: nothing after the counted lines, up to the
// next hunk or file header, looks like a body line (so a removed line that reads "-- x", written
// "--- x", stays in its hunk, and git's per-file header lines between files are skipped), or what
// follows them, at once or after file patches without hunks (an empty new file, a mode change, a
// binary patch), is git's mail signature: in a text that is a mail (git's mbox line, "From ", 40
// hexadecimal digits, " Mon Sep 17 00:00:00 2001", comes before its first file patch, or the text
// begins with a block of mail header lines, up to the first blank line, holding both a "From: " and
// a "Subject: " header, alone or after the "From " line an mbox file writes before a mail; a
// "Subject: " line in prose or in a fenced block makes no mail), a line that is exactly "-- "
// followed by a line that is no hunk line (one that is not empty and does not begin with a space,
// "+", "-" or "\") and does not begin a file patch ("diff "; git writes its version there), then
// anything up to the end or the next file header but a hunk header. A "-- " outside a mail, or
// followed by a hunk line or a "diff " line, or ending the text, is a removed line "- " past counts
// a model got wrong. Otherwise the counts are not trusted: the hunk runs to the next "@@ " or "--- "
// line or the end of the diff.
// "\ No newline at end of file" marks the line before it and is not a line itself.
//
// The target path is the name on the "+++ " line up to its first tab (a time stamp or git's marker
// for a name holding a space follows it), unquoted when git wrote it in double quotes (its C-style
// escapes; a malformed quoted name, or one whose bytes are not UTF-8, cannot be a target), then one
// leading "b/" removed. The "--- " line only marks a file header: nothing of it is used.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "dorv-tools/src/patch/file_patch.hpp"
#include "dorv-tools/src/tools_error.hpp"

namespace dorv_tools::patch {

// One range of a hunk header without its sign: "start,count" or "start" (count 1).
Result<std::pair<std::uint64_t, std::uint64_t>> parse_hunk_range(std::string_view range);

// The file patches of `diff`, in diff order; fails with "no file patches found in diff" when
// there is none.
Result<std::vector<FilePatch>> parse_diff(std::string_view diff);

}  // namespace dorv_tools::patch
