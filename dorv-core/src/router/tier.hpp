// dorv_core::router::Tier — the routing tiers of prompts. One type for the whole system: the
// configuration's enumeration (its words are "FAST", "STANDARD", "COMPLEX", "REVIEW"), named here
// for the tier classifier and the core error texts, which write a tier by its variant name.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "dorv-core/src/config/words.hpp"

namespace dorv_core::router {

using Tier = config::Tier;

// The variant names, "Fast", "Standard", "Complex", "Review", in variant order.
inline constexpr std::array<std::string_view, 4> kTierNames{"Fast", "Standard", "Complex", "Review"};
constexpr std::string_view tier_name(Tier t) { return kTierNames[static_cast<std::size_t>(t)]; }

}  // namespace dorv_core::router
