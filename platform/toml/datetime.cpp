/*
 * Parses TOML date-times by hand: fixed-width digit fields are read with `digits` and
 * range-checked one by one, and each failure comes back as a `DateTimeError` naming the piece and
 * what was expected there. `parse_datetime_prefix` reads a local time, or a date optionally
 * followed by a time and an offset, and reports how many bytes it used. `parse_datetime` requires
 * those bytes to be the whole text. `DateTime::text` writes the canonical form back.
 */
#include "platform/toml/datetime.hpp"

#include <fmt/format.h>

namespace toml {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly n digits at pos.
std::optional<unsigned> digits(std::string_view s, std::size_t pos, std::size_t n) {
  // Fails instead of reading past the end when fewer than `n` bytes remain.
  if (pos + n > s.size()) return std::nullopt;
  unsigned v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!digit(s[pos + i])) return std::nullopt;
    v = v * 10 + unsigned(s[pos + i] - '0');
  }
  return v;
}

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool leap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
unsigned days_in(unsigned y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `m` must already lie in 1..12 because it indexes the table; callers check the month first.
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

using Fail = std::unexpected<DateTimeError>;
Fail fail(std::string piece, std::string expected = {}) { return Fail(DateTimeError{std::move(piece), std::move(expected)}); }

// HH:MM:SS(.frac)? at pos (in 1.1 also HH:MM, seconds zero); returns the end.
std::expected<std::size_t, DateTimeError> read_time(std::string_view s, std::size_t pos, Time& t, Version version) {
  auto h = digits(s, pos, 2);
  if (!h) return fail("hour", "two digits");
  if (*h > 23) return fail("hour", "hour between 00 and 23");
  // `pos + 2 >= s.size()` also covers text that ends right after the hour.
  if (pos + 2 >= s.size() || s[pos + 2] != ':') return fail("time", "`:` (HH:MM)");
  auto m = digits(s, pos + 3, 2);
  if (!m) return fail("minute", "two digits");
  if (*m > 59) return fail("minute", "minute between 00 and 59");
  // Under 1.1, a missing `:` after the minutes ends the time there with seconds zero; "07:32"
  // consumes 5 bytes.
  if (version == Version::v1_1 && (pos + 5 >= s.size() || s[pos + 5] != ':')) {
    t.hour = std::uint8_t(*h);
    t.minute = std::uint8_t(*m);
    t.second = 0;
    t.nanosecond = 0;
    return pos + 5;
  }
  if (pos + 5 >= s.size() || s[pos + 5] != ':') return fail("time", "`:` (MM:SS)");
  auto sec = digits(s, pos + 6, 2);
  if (!sec) return fail("second", "two digits");
  if (*sec > 59) return fail("second", "second between 00 and 59");
  t.hour = std::uint8_t(*h);
  t.minute = std::uint8_t(*m);
  t.second = std::uint8_t(*sec);
  t.nanosecond = 0;
  std::size_t p = pos + 8;
  if (p < s.size() && s[p] == '.') {
    ++p;
    std::size_t start = p;
    std::uint32_t nanos = 0;
    while (p < s.size() && digit(s[p])) {
      // Only the first nine fraction digits count, and further digits are consumed but dropped, so
      // ".1234567891" gives 123456789 and is truncated, not rounded.
      if (p - start < 9) nanos = nanos * 10 + std::uint32_t(s[p] - '0');
      ++p;
    }
    if (p == start) return fail("nanoseconds", "digits after `.`");
    // Scales a short fraction up to nanoseconds: ".5" has one digit, so 5 is multiplied by ten
    // eight times, giving 500000000.
    for (std::size_t n = p - start; n < 9; ++n) nanos *= 10;
    t.nanosecond = nanos;
  }
  return p;
}

}  // namespace

std::string DateTimeError::message() const {
  std::string m = piece.empty() ? "invalid datetime" : "invalid " + piece;
  if (!expected.empty()) m += ", expected " + expected;
  return m;
}

std::expected<std::pair<DateTime, std::size_t>, DateTimeError> parse_datetime_prefix(std::string_view s, Version version) {
  DateTime dt;
  std::size_t p = 0;
  // A time alone: HH:MM:SS.
  if (s.size() >= 3 && digit(s[0]) && digit(s[1]) && s[2] == ':') {
    Time t;
    auto end = read_time(s, 0, t, version);
    if (!end) return std::unexpected(end.error());
    dt.time = t;
    return std::pair{dt, *end};
  }
  auto y = digits(s, 0, 4);
  if (!y) return fail("year", "four digits");
  if (s.size() < 5 || s[4] != '-') return fail("date", "`-` (YYYY-MM) or `:` (HH:MM)");
  auto mo = digits(s, 5, 2);
  if (!mo) return fail("month", "two digits");
  if (*mo < 1 || *mo > 12) return fail("month", "month between 01 and 12");
  if (s.size() < 8 || s[7] != '-') return fail("date", "`-` (MM-DD)");
  auto d = digits(s, 8, 2);
  if (!d) return fail("day", "two digits");
  // Uses the already checked month and the year: 2023-02-29 fails, 2024-02-29 passes.
  if (*d < 1 || *d > days_in(*y, *mo)) return fail("day", "day within the month");
  dt.date = Date{std::uint16_t(*y), std::uint8_t(*mo), std::uint8_t(*d)};
  p = 10;
  // The time part: "T", "t" or a blank followed by a time.
  if (p < s.size() && (s[p] == 'T' || s[p] == 't' || s[p] == ' ')) {
    bool blank = s[p] == ' ';
    // A blank not followed by a digit ends the value after the date and leaves the blank for the
    // caller.
    if (blank && !(p + 1 < s.size() && digit(s[p + 1]))) return std::pair{dt, p};
    Time t;
    auto end = read_time(s, p + 1, t, version);
    if (!end) return std::unexpected(end.error());
    dt.time = t;
    p = *end;
    if (p < s.size() && (s[p] == 'Z' || s[p] == 'z')) {
      dt.offset = Offset{true, 0};
      ++p;
    } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
      int sign = s[p] == '-' ? -1 : 1;
      auto oh = digits(s, p + 1, 2);
      if (!oh) return fail("offset hour", "two digits");
      if (*oh > 23) return fail("offset hour", "hour between 00 and 23");
      if (p + 3 >= s.size() || s[p + 3] != ':') return fail("offset", "`:` (HH:MM)");
      auto om = digits(s, p + 4, 2);
      if (!om) return fail("offset minute", "two digits");
      if (*om > 59) return fail("offset minute", "minute between 00 and 59");
      // Stored as signed minutes east of UTC: "-05:30" gives -330.
      dt.offset = Offset{false, std::int16_t(sign * int(*oh * 60 + *om))};
      p += 6;
    }
  }
  return std::pair{dt, p};
}

std::expected<DateTime, DateTimeError> parse_datetime(std::string_view s) {
  auto r = parse_datetime_prefix(s);
  if (!r) return std::unexpected(r.error());
  // Trailing bytes give an error with an empty piece and expectation, whose message is just
  // "invalid datetime". This path uses the default 1.0 grammar, so seconds are required.
  if (r->second != s.size()) return fail("", "");
  return r->first;
}

std::string DateTime::text() const {
  std::string out;
  if (date) out += fmt::format("{:04}-{:02}-{:02}", date->year, date->month, date->day);
  if (date && time) out += 'T';
  if (time) {
    out += fmt::format("{:02}:{:02}:{:02}", time->hour, time->minute, time->second);
    if (time->nanosecond != 0) {
      // Zero-padded to nine digits and then stripped of trailing zeros, so 500000000 prints as
      // ".5"; the loop always stops because the value is non-zero.
      std::string frac = fmt::format("{:09}", time->nanosecond);
      while (frac.back() == '0') frac.pop_back();
      out += '.';
      out += frac;
    }
  }
  if (offset) {
    if (offset->z) {
      out += 'Z';
    } else {
      // The sign is taken before the absolute value, so -330 prints as "-05:30".
      int m = offset->minutes;
      char sign = m < 0 ? '-' : '+';
      if (m < 0) m = -m;
      out += fmt::format("{}{:02}:{:02}", sign, m / 60, m % 60);
    }
  }
  return out;
}

}  // namespace toml
