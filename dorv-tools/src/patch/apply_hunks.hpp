// Computing the new text of one file from its current text and the hunks of its file patch.
//
// Lines keep their own line ends: context and untouched lines are copied with the file's ending.
// Where a hunk's context and removed lines match the file byte for byte, carriage returns included,
// its added lines are written exactly as the diff gives them (git and GNU patch do so). Where they
// match only with carriage returns set aside, in either direction (the diff was written without the
// file's carriage returns, as models write, or with carriage returns the file's lines lack), or
// only with white space set aside, an added line takes the file's own ending (that of its first
// line), so the file gets no mixed line ends that neither it nor the diff's matching lines had. A
// hunk without old lines (a pure insertion) gives its added lines the file's own ending when every
// line of the file that has a line end has the same one (a last line without its line feed has
// none), as GNU patch strips a diff's carriage returns by default; in an empty file, one whose only
// line has no line feed, or one that mixes line ends, they end as the diff gives them. An added
// line followed in the diff by "\ No newline at end of file" gets no line end when it is the file's
// last line. A line left without an end that is followed by another line gets one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dorv-tools/src/patch/file_patch.hpp"
#include "dorv-tools/src/tools_error.hpp"

namespace dorv_tools::patch {

// `text` is valid UTF-8 (empty for a new file).
Result<std::string> apply_hunks(std::string_view text, const std::vector<Hunk>& hunks);

}  // namespace dorv_tools::patch
