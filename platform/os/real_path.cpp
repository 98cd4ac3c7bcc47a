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

}  // namespace os
