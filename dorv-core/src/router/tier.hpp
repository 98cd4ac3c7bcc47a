// dorv_core::router::Tier — the routing tiers of prompts, shared by the tier classifier, the
// configuration and the core error texts.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace dorv_core::router {

enum class Tier : std::uint8_t { Fast, Standard, Complex, Review };

// The variant names, "Fast", "Standard", "Complex", "Review", in variant order.
inline constexpr std::array<std::string_view, 4> kTierNames{"Fast", "Standard", "Complex", "Review"};
constexpr std::string_view tier_name(Tier t) { return kTierNames[static_cast<std::size_t>(t)]; }

}  // namespace dorv_core::router
