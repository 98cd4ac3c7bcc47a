// The coding prompt's fixed parts.
#pragma once

#include <cstddef>
#include <string_view>

namespace dorv_coder {

// The budget of the injected file blocks, in bytes of UTF-8 text.
inline constexpr std::size_t kDefaultContextCapChars = 32000;

// Two lines (231 and 282 bytes) joined by one line feed, none at the end.
inline constexpr std::string_view kWholeFileSystemPrompt =
    "You are a coding assistant editing files. For each file you change, emit ONLY the complete updated file "
    "contents. Do not include diffs, code fences, prose, or explanations. Start each file with a single line:  "
    "FILE: <relative path>\n"
    "Then the verbatim updated file contents, followed by a line containing only END-FILE. Output the COMPLETE "
    "file body only; do NOT repeat the FILE: line inside the body, and do NOT emit a unified diff. If you do not "
    "change a file, do not emit it. Do not invent files that don't exist.";

static_assert(kWholeFileSystemPrompt.size() == 514);
static_assert(kWholeFileSystemPrompt.find('\n') == 231);

}  // namespace dorv_coder
