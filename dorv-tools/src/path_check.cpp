/*
 * Builds the refusal messages for workspace writes and checks paths lexically, one component at a
 * time, without touching the file system; check_relative_path runs its escape test and then
 * check_guarded_names.
 */
#include "dorv-tools/src/path_check.hpp"

#include <fmt/format.h>

#include "platform/os/path_components.hpp"

namespace dorv_tools {

ToolsError path_escape_error(std::string_view path) {
  return ToolsError{fmt::format("refusing to write '{}': path escapes the workspace (absolute or `..` component)", path)};
}

ToolsError git_dir_error(std::string_view path) {
  return ToolsError{fmt::format("refusing to write '{}': path enters a `.git` directory", path)};
}

ToolsError dorv_dir_error(std::string_view path) {
  return ToolsError{fmt::format("refusing to write '{}': path enters a `.dorv` directory", path)};
}

ToolsError directory_path_error(std::string_view path) {
  // The message quotes whichever ending the path has: "x/." gives "/.", "x/" gives "/".
  const std::string_view ending = path.ends_with("/.") ? "/." : "/";
  return ToolsError{fmt::format("refusing to write '{}': path names a directory (it ends in `{}`)", path, ending)};
}

Result<void> check_guarded_names(std::string_view path) {
  for (const auto& part : os::path_components(path))
    for (const GuardedName& guarded : kGuardedNames)
      if (part.kind == os::PathComponent::Kind::Normal && part.name == guarded.name)
        return std::unexpected(guarded.refusal(path));
  return {};
}

Result<void> check_relative_path(std::string_view path) {
  using Kind = os::PathComponent::Kind;
  for (const auto& part : os::path_components(path))
    if (part.kind != Kind::Normal && part.kind != Kind::CurDir) return std::unexpected(path_escape_error(path));
  if (auto ok = check_guarded_names(path); !ok) return ok;
  // Checked last, so "../x/" is refused as an escape and ".git/" as a .git path, not as
  // directories.
  if (path.ends_with('/') || path.ends_with("/.")) return std::unexpected(directory_path_error(path));
  return {};
}

}  // namespace dorv_tools
