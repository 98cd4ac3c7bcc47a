// CBOR major types, as the first three bits of an item's head byte.
#pragma once

#include <cstdint>

namespace content_codec::records {

inline constexpr std::uint8_t kMajorUnsigned = 0;
inline constexpr std::uint8_t kMajorNegative = 1;
inline constexpr std::uint8_t kMajorBytes = 2;
inline constexpr std::uint8_t kMajorText = 3;
inline constexpr std::uint8_t kMajorArray = 4;
inline constexpr std::uint8_t kMajorMap = 5;
inline constexpr std::uint8_t kMajorTag = 6;
inline constexpr std::uint8_t kMajorSimple = 7;

}  // namespace content_codec::records
