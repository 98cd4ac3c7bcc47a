// dorv_coder — the whole-file emission format and the classification of a model's reply.
//
// A model is asked to answer with blocks of a line "FILE: {relative path}", the file's complete
// contents, and a line "END-FILE". `normalize_emission` turns any reply text into an Emission:
// the files it holds, else a unified diff, else prose. It is pure text processing: no file is
// touched, nothing is logged, and no input fails. Stored contents never end with a line feed and
// never hold a carriage return before a line feed.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace dorv_coder {

// Relative path to complete contents, ordered by the paths' bytes (so a.rs comes before a/b.rs).
using FileMap = std::map<std::string, std::string>;

struct Emission {
  enum class Kind { WholeFiles, UnifiedDiff, Prose };
  Kind kind = Kind::Prose;
  FileMap files;     // WholeFiles
  std::string text;  // UnifiedDiff and Prose: the reply's body

  // "whole_files", "unified_diff" or "prose".
  std::string_view kind_text() const;
  // The number of files, or the byte length of the text.
  std::size_t display_size() const;
};

Emission normalize_emission(std::string_view raw);
// A WholeFiles value of exactly these pairs (no trimming, no checks; it may be empty).
Emission whole_files_emission(FileMap files);
// The unified-diff test: a "--- " line, a "+++ " line after a line feed, and a hunk header
// ("@@ " after a line feed, or "@@ -" anywhere). Nothing else about diff syntax is checked.
bool looks_like_unified_diff(std::string_view text);

}  // namespace dorv_coder
