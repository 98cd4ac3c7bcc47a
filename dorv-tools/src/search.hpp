// `tools.search`: a regular expression run over every line of every text file below a
// directory, in a deterministic walk.
//
// Entries are visited in byte order of their names; names beginning with "." and the names
// "node_modules" and "target" are skipped (the root itself never is). Symbolic links are
// followed, but a directory is entered at most once (remembered by device and inode), so links
// that loop cannot hang the walk. Files that are not regular, cannot be read or are not UTF-8 are
// skipped. At most kMaxHits hits are returned: the first ones in walk order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dorv-tools/src/tools_error.hpp"
#include "platform/os/sorted_dir.hpp"

namespace regex {
class Regex;
}

namespace dorv_tools {

inline constexpr std::size_t kMaxHits = 1000;

struct Hit {
  std::string path;  // root joined with the names below it; invalid UTF-8 replaced by U+FFFD
  std::uint64_t line_number = 0;
  std::string line;  // without its line end
  bool operator==(const Hit&) const = default;
};

// Compiles `pattern` ("invalid regex: {}" on failure) and walks `root`.
Result<std::vector<Hit>> search(std::string_view pattern, const std::string& root);

// Orders entry names as byte strings; a name that is a prefix of another comes first.
inline bool compare_entry_names(const std::string& a, const std::string& b) { return os::name_less(a, b); }

}  // namespace dorv_tools
