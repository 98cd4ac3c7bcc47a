/*
 * Wraps realpath(3), freeing its allocated result, and tests by string prefix whether one resolved
 * path lies beneath another.
 */
#include "platform/os/real_path.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <memory>

namespace os {

std::optional<std::string> real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> p(::realpath(path.c_str(), nullptr), &std::free);
  if (!p) return std::nullopt;
  return std::string(p.get());
}

std::optional<std::string> relative_beneath(const std::string& root, const std::string& target) {
  if (target == root) return std::string();
  // The prefix counts one separator: root "/ws" gives 4, so "/ws2/a" fails the '/' check at index
  // 3.
  const std::size_t prefix = root.ends_with('/') ? root.size() : root.size() + 1;
  if (!target.starts_with(root) || target.size() <= prefix || target[prefix - 1] != '/') return std::nullopt;
  return target.substr(prefix);
}

}  // namespace os
