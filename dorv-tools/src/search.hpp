// `tools.search`: a regular expression run over every line of every text file below a
// directory, in a deterministic walk.
//
// Entries are visited in byte order of their names; names beginning with "." and the names
// "node_modules" and "target" are skipped (the root itself never is). Symbolic links are
// followed, but a directory is entered at most once (remembered by device and inode), so links
// that loop cannot hang the walk. Files that are not regular (decided on the opened descriptor),
// cannot be read or are not UTF-8 are skipped; a file is read up to the size it had when opened. At most kMaxHits hits are returned: the first ones in walk order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dorv-tools/src/tools_error.hpp"
#include "platform/os/sorted_dir.hpp"

#include "platform/regex/regex.hpp"

namespace dorv_tools {

inline constexpr std::size_t kMaxHits = 1000;
// The most read of a regular file that reports no size (the kernel's pseudo-files).
inline constexpr std::size_t kUnknownSizeLimit = 1 << 20;

struct Hit {
  std::string path;  // root joined with the names below it; invalid UTF-8 replaced by U+FFFD
  std::uint64_t line_number = 0;
  std::string line;  // without its line end
  bool operator==(const Hit&) const = default;
};

// A compiled pattern and, where it is equivalent for finding candidate lines, the same pattern in
// multi-line mode: any line the pattern matches is then also matched by the multi-line form run
// over the whole text at or after that line's start, so stretches of a file without a candidate
// are skipped in one engine call. The per-line pattern has the last word.
struct Matcher {
  regex::Regex line;
  std::optional<regex::Regex> whole_text;
  // A text every match contains (the pattern's leading literal characters), when there is one:
  // only lines holding it are given to the per-line pattern, found by a substring search.
  std::string literal;
};

// The leading ASCII characters of `pattern` that every match must contain: none when the pattern
// has an alternation or starts with anything but a plain character (a group, a class, an escape,
// a flag); a character made optional by a following quantifier is left out.
std::string required_literal(std::string_view pattern);

// Compiles `pattern` ("invalid regex: {}" on failure) and walks `root`.
Result<std::vector<Hit>> search(std::string_view pattern, const std::string& root);

// The walk of one directory: entries in name order, hits appended to `hits`; a directory that
// cannot be listed ends the walk with its error.
Result<void> search_dir(const std::string& dir, const Matcher& m, std::vector<Hit>& hits, os::VisitedDirs& visited);

// Orders entry names as byte strings; a name that is a prefix of another comes first.
inline bool compare_entry_names(const std::string& a, const std::string& b) { return os::name_less(a, b); }

}  // namespace dorv_tools
