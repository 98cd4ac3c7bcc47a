// Lenient parsing of a multi-file unified diff.
//
// Everything before the first "--- " line is ignored. A hunk ends where its header's line counts
// say it does when the lines agree with those counts (so a removed line that reads "-- x", written
// "--- x", stays in its hunk, and git's per-file header lines between files are skipped).
// Otherwise the counts are not trusted: the hunk runs to the next "@@ " or "--- " line or the end
// of the diff. "\ No newline at end of file" marks the line before it and is not a line itself.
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
