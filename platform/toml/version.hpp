// The versions of the TOML language the reader accepts, chosen by the caller. TOML 1.1 adds
// to 1.0: newlines, comments and a trailing comma inside inline tables; the escapes `\e`
// and `\xHH` in basic strings; times (alone or in a date-time) written without seconds,
// which then count as zero.
#pragma once

#include <cstdint>

namespace toml {

enum class Version : std::uint8_t { v1_0, v1_1 };

}  // namespace toml
