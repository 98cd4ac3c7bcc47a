// The resolved form of a path: absolute, with every symbolic link, "." and ".." resolved.
#pragma once

#include <optional>
#include <string>

namespace os {

// realpath(3) of `path`; nothing when it fails (a missing component, a loop, no permission).
std::optional<std::string> real_path(const std::string& path);

// Where the resolved path `target` lies beneath the resolved directory `root`: its path relative to
// `root` ("" for `root` itself), or nothing when it lies elsewhere.
std::optional<std::string> relative_beneath(const std::string& root, const std::string& target);

}  // namespace os
