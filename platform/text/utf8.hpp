// platform/text/utf8 — UTF-8 validation, decoding and encoding.
//
// Validation follows the Unicode "maximal subpart" rule: an error names where the valid prefix
// ends and, when the bad sequence is complete, its length (1 to 3 bytes). When the input ends
// inside a sequence that could still be valid, the length is unknown ("incomplete").
// ASCII runs are checked eight bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace text {

struct Utf8Error {
  std::size_t valid_up_to = 0;
  // Length of the invalid sequence; empty when the input ended inside a sequence.
  std::optional<std::uint8_t> error_len;
  // "invalid utf-8 sequence of {} bytes from index {}" or
  // "incomplete utf-8 byte sequence from index {}".
  std::string text() const;
  bool operator==(const Utf8Error&) const = default;
};

// The first UTF-8 error in `bytes`, or nothing when the bytes are valid UTF-8.
std::optional<Utf8Error> check_utf8(std::string_view bytes);
inline bool is_utf8(std::string_view bytes) { return !check_utf8(bytes); }
// The bytes as text, or the first error.
std::expected<std::string_view, Utf8Error> as_utf8(std::string_view bytes);
// The bytes as text with each maximal invalid subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// The same for bytes the caller gives up: valid UTF-8 is returned as it is, without a copy.
std::string into_utf8_lossy(std::string bytes);

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the code point at `i` (which must be below `s.size()`) and advances `i` past it. Any
// bytes are accepted and nothing past `s.size()` is read: at an invalid or truncated sequence the
// result is U+FFFD and `i` advances past its maximal invalid subpart (1 to 3 bytes), so decoding
// a whole string yields what `utf8_lossy` writes.
char32_t decode(std::string_view s, std::size_t& i);
// Appends the UTF-8 form of a Unicode scalar value.
void encode(std::string& out, char32_t c);
// Number of code points of valid UTF-8 text.
std::size_t count_chars(std::string_view s);
// The leading part of valid UTF-8 text holding at most `n` code points.
std::string_view first_chars(std::string_view s, std::size_t n);

}  // namespace text
