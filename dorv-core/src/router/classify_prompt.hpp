// dorv_core::router::classify_prompt — which tier a prompt needs: an override tier wins outright;
// otherwise review keywords, then complex keywords (ASCII-case-insensitive substrings), then the
// prompt's byte length decide. Pure; no state, no configuration.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dorv-core/src/router/tier.hpp"

namespace dorv_core::router {

struct Classification {
  Tier tier = Tier::Fast;
  double confidence = 0.0;
  std::vector<std::string> reasons;
  bool operator==(const Classification&) const = default;
};

Classification classify_prompt(std::optional<Tier> override_tier, std::string_view prompt);

}  // namespace dorv_core::router
