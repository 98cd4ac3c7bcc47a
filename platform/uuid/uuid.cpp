/*
 * Converts 16-byte identifiers to and from text and draws fresh version-4 values from getrandom.
 * parse picks a form by the text's length and hands the digits to decode. When that fails,
 * describe_fault scans the whole text again to name its first fault: a bad character, then a wrong
 * group count, then a wrong group length, and otherwise the length. to_string and decode put
 * hyphens before the same bytes (4, 6, 8 and 10), so to_string's output parses back to the same
 * value.
 */
#include "platform/uuid/uuid.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace uuid {
namespace {

// Hex digits per group; 8+4+4+4+12 is 32 digits, and the four hyphens make the 36-character form.
constexpr std::array<std::size_t, 5> kGroupLengths{8, 4, 4, 4, 12};
constexpr std::string_view kUrnPrefix = "urn:uuid:";

// Gives 0–15 for a hex digit of either case and -1 otherwise; describe_fault also uses the -1 to
// classify characters.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 32 digits, with hyphens skipped where the hyphenated form has them when `hyphenated`.
bool decode(std::string_view s, bool hyphenated, Uuid& out) {
  // Does no bounds checks, so the caller must pass exactly 32 characters, or 36 when hyphenated.
  // For "123e4567-e89b-…", byte 4 is read after skipping the '-' at pos 8, and "e8" gives 0xe8.
  std::size_t pos = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    if (hyphenated && (i == 4 || i == 6 || i == 8 || i == 10)) {
      if (s[pos] != '-') return false;
      ++pos;
    }
    int hi = hex_value(s[pos]);
    int lo = hex_value(s[pos + 1]);
    if (hi < 0 || lo < 0) return false;
    out.bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    pos += 2;
  }
  return true;
}

// Length in bytes of the UTF-8 sequence starting with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  // Continuation bytes (0x80–0xBF) and 0xF8–0xFF fall through to 1, so a malformed byte is
  // reported on its own.
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// The fault of a text that is none of the accepted forms. Positions count characters of the
// whole text from 0.
std::string describe_fault(std::string_view text) {
  // Only one wrapper is stripped, and offset_chars keeps reported positions relative to the whole
  // text.
  std::string_view body = text;
  std::size_t offset_chars = 0;
  if (body.starts_with(kUrnPrefix)) {
    body.remove_prefix(kUrnPrefix.size());
    offset_chars = kUrnPrefix.size();
  } else if (body.size() >= 2 && body.front() == '{' && body.back() == '}') {
    body = body.substr(1, body.size() - 2);
    offset_chars = 1;
  }
  // Counts characters, not bytes. In the "…4266141740é0" test, 'é' takes two bytes but is reported
  // at 34.
  std::size_t chars = offset_chars;
  for (std::size_t i = 0; i < body.size();) {
    std::size_t n = sequence_length(static_cast<unsigned char>(body[i]));
    // Clamps a sequence cut short by the end of the text so that substr never reaches past it.
    if (i + n > body.size()) n = body.size() - i;
    if (body[i] != '-' && hex_value(body[i]) < 0)
      return fmt::format("invalid character: found `{}` at {}", body.substr(i, n), chars);
    i += n;
    ++chars;
  }
  // Group checks run only on texts with a hyphen; a hyphenless text of valid digits falls through
  // to the length message.
  if (body.find('-') != std::string_view::npos) {
    std::size_t groups = 1;
    for (char c : body) groups += c == '-';
    if (groups != kGroupLengths.size()) return fmt::format("invalid group count: expected 5, found {}", groups);
    std::size_t group = 0;
    std::size_t start = 0;
    // The extra pass at i == body.size() closes the last group, which has no hyphen after it.
    for (std::size_t i = 0; i <= body.size(); ++i) {
      if (i == body.size() || body[i] == '-') {
        if (i - start != kGroupLengths[group])
          return fmt::format("invalid group length in group {}: expected {}, found {}", group, kGroupLengths[group],
                             i - start);
        ++group;
        start = i + 1;
      }
    }
  }
  // Reached when every character and group is valid, e.g. 31 digits gives "invalid length: found
  // 31".
  return fmt::format("invalid length: found {}", text.size());
}

}  // namespace

std::expected<Uuid, std::string> random_v4() {
  Uuid id;
  std::size_t got = 0;
  while (got < id.bytes.size()) {
    // getrandom may return fewer bytes than asked for, so the loop continues until all 16 are
    // filled.
    ssize_t n = getrandom(id.bytes.data() + got, id.bytes.size() - got, 0);
    if (n < 0) {
      // A call interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      return std::unexpected(std::string(std::strerror(errno)));
    }
    got += static_cast<std::size_t>(n);
  }
  // Forces the high nibble of byte 6 to 4 (the version) and the top two bits of byte 8 to 10 (the
  // variant).
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
  return id;
}

std::string to_string(const Uuid& id) {
  // Indexed by nibble, which is why the output is always lower-case.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kDigits[id.bytes[i] >> 4]);
    out.push_back(kDigits[id.bytes[i] & 0x0F]);
  }
  return out;
}

std::expected<Uuid, std::string> parse(std::string_view text) {
  Uuid id;
  bool ok = false;
  // Any length other than these four fails here and goes to describe_fault.
  switch (text.size()) {
    case 32:
      ok = decode(text, false, id);
      break;
    case 36:
      ok = decode(text, true, id);
      break;
    case 38:
      // substr(1, 36) drops the braces; the length is already known to be 38.
      ok = text.front() == '{' && text.back() == '}' && decode(text.substr(1, 36), true, id);
      break;
    case 45:
      ok = text.starts_with(kUrnPrefix) && decode(text.substr(kUrnPrefix.size()), true, id);
      break;
    default:
      break;
  }
  if (ok) return id;
  return std::unexpected(describe_fault(text));
}

}  // namespace uuid
