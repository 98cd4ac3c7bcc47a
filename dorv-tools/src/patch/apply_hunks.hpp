// Computing the new text of one file from its current text and the hunks of its file patch.
//
// Lines keep their own line ends: context and untouched lines are copied with the file's ending,
// added lines take the diff's ending (a carriage return and line feed in the diff, or in a file
// whose lines end that way, gives one; otherwise a line feed). An added line followed in the diff
// by "\ No newline at end of file" gets no line end when it is the file's last line. A line left
// without an end that is followed by another line gets one.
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
