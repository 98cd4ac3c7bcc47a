// platform/uuid — 16-byte identifiers in the standard byte order (the order of the hyphenated
// text form): fresh version-4 values from the operating system's random source, the lower-case
// hyphenated text form, and a parser for the four usual text forms.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace uuid {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};
  bool operator==(const Uuid&) const = default;
};

// 16 random bytes (getrandom) with the version-4 and variant bits set; the error is the
// operating system's description when the random source fails.
std::expected<Uuid, std::string> random_v4();

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower-case digits.
std::string to_string(const Uuid& id);

// Accepts, by length: 32 digits; the 36-character hyphenated form; that form in "{" "}"; that
// form after "urn:uuid:". Digits of either case; any version and variant. The error is the
// fault's description: "invalid character: found `{}` at {}", "invalid group count: expected 5,
// found {}", "invalid group length in group {}: expected {}, found {}" or "invalid length: found {}".
std::expected<Uuid, std::string> parse(std::string_view text);

}  // namespace uuid
