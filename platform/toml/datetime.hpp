// TOML date-times: offset date-time, local date-time, local date and local time, with the
// grammar of TOML 1.0 (or 1.1, where seconds may be left out) and the canonical text form
// the configuration readers show.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/toml/version.hpp"

namespace toml {

struct Date {
  std::uint16_t year = 0;
  std::uint8_t month = 1, day = 1;
  bool operator==(const Date&) const = default;
};
struct Time {
  std::uint8_t hour = 0, minute = 0, second = 0;
  std::uint32_t nanosecond = 0;
  bool operator==(const Time&) const = default;
};
struct Offset {
  bool z = false;            // written "Z" (or "z")
  std::int16_t minutes = 0;  // east of UTC
  bool operator==(const Offset&) const = default;
};

// At least one of date and time is present; an offset only with both.
struct DateTime {
  std::optional<Date> date;
  std::optional<Time> time;
  std::optional<Offset> offset;
  bool operator==(const DateTime&) const = default;

  // The canonical text: "1979-05-27T07:32:00.5Z"; a local date or time alone gives only
  // its part; a zero fraction is left out, otherwise nine digits less trailing zeros.
  std::string text() const;
};

// Why a date-time text was refused: the piece that was invalid and what was expected
// there, each when known.
struct DateTimeError {
  std::string piece;
  std::string expected;
  // "invalid {piece}" or "invalid datetime", followed by ", expected {expected}".
  std::string message() const;
};

// Parses a whole text as a date-time (no trailing bytes).
std::expected<DateTime, DateTimeError> parse_datetime(std::string_view text);

// Parses the longest date-time at the start of `text`; returns it and the bytes consumed.
// Used by the document parser, which decides what may follow.
std::expected<std::pair<DateTime, std::size_t>, DateTimeError> parse_datetime_prefix(std::string_view text,
                                                                                     Version version = Version::v1_0);

}  // namespace toml
