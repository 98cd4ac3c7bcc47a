// Lexical splitting of a path into components, without touching the file system.
//
// A leading "/" is a root component; the rest is split at "/" with empty pieces ignored; "."
// is ignored except as the first piece of a relative path (a current-directory component);
// ".." is a parent component; anything else is a normal name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

struct PathComponent {
  enum class Kind { Root, CurDir, ParentDir, Normal };
  Kind kind;
  std::string_view name;  // the piece as written ("/" for the root)
};

std::vector<PathComponent> path_components(std::string_view path);

// The last component when it is a normal name.
std::optional<std::string_view> final_name(std::string_view path);

// The path without its last component, when that component is a normal name, "." or "..";
// none for the empty path and for "/". The pieces are joined with single "/".
std::optional<std::string> directory_part(std::string_view path);

// Joins components with "/" (a root component contributes the leading "/").
std::string join_components(const std::vector<PathComponent>& parts);

}  // namespace os
