/*
 * Splits a path lexically in one pass; final_name and directory_part both work on that component
 * list, and directory_part joins the pieces back with single slashes.
 */
#include "platform/os/path_components.hpp"

namespace os {

std::vector<PathComponent> path_components(std::string_view path) {
  using Kind = PathComponent::Kind;
  std::vector<PathComponent> out;
  std::size_t i = 0;
  // Only the first slash becomes the root; further leading slashes yield empty pieces that are
  // skipped, so "//a" gives root, then "a".
  bool absolute = !path.empty() && path.front() == '/';
  if (absolute) {
    out.push_back({Kind::Root, path.substr(0, 1)});
    i = 1;
  }
  bool first = true;
  // `<=` takes the piece after the last slash; for "a/b": i=0 gives "a" and i=2, then no slash
  // gives "b" and i=4, which ends the loop.
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view piece = path.substr(i, slash - i);
    i = slash + 1;
    if (piece.empty()) continue;
    bool was_first = first;
    first = false;
    if (piece == ".") {
      // `first` is cleared by the first non-empty piece, so in "./a/./b" only the leading "." is
      // kept, and in an absolute path none is.
      if (was_first && !absolute) out.push_back({Kind::CurDir, piece});
    } else if (piece == "..") {
      out.push_back({Kind::ParentDir, piece});
    } else {
      out.push_back({Kind::Normal, piece});
    }
  }
  return out;
}

std::optional<std::string_view> final_name(std::string_view path) {
  auto parts = path_components(path);
  if (parts.empty() || parts.back().kind != PathComponent::Kind::Normal) return std::nullopt;
  return parts.back().name;
}

std::optional<std::string> directory_part(std::string_view path) {
  auto parts = path_components(path);
  // A single normal name leaves an empty list, which joins to "" (as for "c.txt").
  if (parts.empty() || parts.back().kind == PathComponent::Kind::Root) return std::nullopt;
  parts.pop_back();
  return join_components(parts);
}

std::string join_components(const std::vector<PathComponent>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (p.kind == PathComponent::Kind::Root) {
      out += '/';
      continue;
    }
    // After a root the output already ends in "/", so "/etc" joins as "/" + "etc" with no doubled
    // slash.
    if (!out.empty() && out.back() != '/') out += '/';
    out += p.name;
  }
  return out;
}

}  // namespace os
