// A configuration notice and the sink that the loader hands to every file read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace dorv_core::config {

struct ConfigWarning {
  std::string text;
  // 1: a completed migration ("dorv: migrated ..."); 2: a warning ("dorv: warning: ...").
  std::uint8_t level = 2;
};

using WarningSink = std::function<void(ConfigWarning)>;

}  // namespace dorv_core::config
