// The resolved form of a path: absolute, with every symbolic link, "." and ".." resolved.
#pragma once

#include <optional>
#include <string>

namespace os {

// realpath(3) of `path`; nothing when it fails (a missing component, a loop, no permission).
std::optional<std::string> real_path(const std::string& path);

}  // namespace os
