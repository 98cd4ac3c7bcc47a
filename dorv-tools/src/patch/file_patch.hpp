// A parsed unified diff: file patches, their hunks and the hunks' lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dorv_tools::patch {

enum class LineKind : std::uint8_t { Context = 0, Add = 1, Remove = 2 };

struct HunkLine {
  LineKind kind = LineKind::Context;
  std::string text;  // without its one-character prefix and without its line end
  bool crlf = false;        // the diff line ended in a carriage return and a line feed
  bool no_newline = false;  // followed by "\ No newline at end of file"
  bool unended = false;     // the diff's last line, without a line feed
  bool operator==(const HunkLine&) const = default;
};

struct Hunk {
  std::vector<HunkLine> lines;
  std::uint64_t old_start = 0;  // as written; 1 is the first line of the file
  bool operator==(const Hunk&) const = default;
};

struct FilePatch {
  std::string path;  // from the "+++ " line: up to its first tab, unquoted, one leading "b/" removed
  std::vector<Hunk> hunks;
  bool operator==(const FilePatch&) const = default;
};

}  // namespace dorv_tools::patch
