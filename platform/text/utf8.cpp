#include "platform/text/utf8.hpp"

#include <fmt/format.h>

#include <cstring>

namespace text {

std::string Utf8Error::text() const {
  if (error_len) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error_len, valid_up_to);
  return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
}

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Length of the sequence a lead byte starts (0 for a byte that starts none).
constexpr std::uint8_t lead_length(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Range the second byte of a sequence must fall in, by its lead byte.
inline bool second_ok(unsigned char lead, unsigned char b) {
  switch (lead) {
    case 0xE0: return b >= 0xA0 && b <= 0xBF;
    case 0xED: return b >= 0x80 && b <= 0x9F;
    case 0xF0: return b >= 0x90 && b <= 0xBF;
    case 0xF4: return b >= 0x80 && b <= 0x8F;
    default: return b >= 0x80 && b <= 0xBF;
  }
}

inline bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The sequence starting at `s[i]` (i < n): a valid one with its length (1 to 4), or the maximal
// invalid subpart with its length (1 to 3), `truncated` when the input ends inside it.
struct Sequence {
  std::uint8_t length;
  bool valid;
  bool truncated;
};

inline Sequence sequence_at(const unsigned char* s, std::size_t n, std::size_t i) {
  const unsigned char lead = s[i];
  const std::uint8_t len = lead_length(lead);
  if (len == 0) return {1, false, false};
  // Walk the continuation bytes; the first one out of range ends the maximal subpart.
  for (std::uint8_t k = 1; k < len; ++k) {
    if (i + k >= n) return {k, false, true};
    const unsigned char b = s[i + k];
    const bool ok = k == 1 ? second_ok(lead, b) : continuation(b);
    if (!ok) return {k, false, false};
  }
  return {len, true, false};
}

}  // namespace

std::optional<Utf8Error> check_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      // ASCII fast path: whole words without a high bit, four at a time, then one at a time.
      while (i + 32 <= n) {
        std::uint64_t w[4];
        std::memcpy(w, s + i, 32);
        if ((w[0] | w[1] | w[2] | w[3]) & kHighBits) break;
        i += 32;
      }
      while (i + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);
        if (w & kHighBits) break;
        i += 8;
      }
      while (i < n && s[i] < 0x80) ++i;
      if (i == n) break;
    }
    const Sequence seq = sequence_at(s, n, i);
    if (!seq.valid) return seq.truncated ? Utf8Error{i, std::nullopt} : Utf8Error{i, seq.length};
    i += seq.length;
  }
  return std::nullopt;
}

std::expected<std::string_view, Utf8Error> as_utf8(std::string_view bytes) {
  if (auto e = check_utf8(bytes)) return std::unexpected(*e);
  return bytes;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    auto e = check_utf8(bytes);
    if (!e) {
      out.append(bytes);
      break;
    }
    out.append(bytes.substr(0, e->valid_up_to));
    out.append("\xEF\xBF\xBD");
    bytes.remove_prefix(e->valid_up_to + (e->error_len ? *e->error_len : bytes.size() - e->valid_up_to));
  }
  return out;
}

std::string into_utf8_lossy(std::string bytes) {
  if (!check_utf8(bytes)) return bytes;
  return utf8_lossy(bytes);
}

char32_t decode(std::string_view s, std::size_t& i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char b0 = p[i];
  if (b0 < 0x80) {
    i += 1;
    return b0;
  }
  const Sequence seq = sequence_at(p, s.size(), i);
  i += seq.length;
  if (!seq.valid) return kReplacementCharacter;
  auto cont = [&](std::size_t k) { return static_cast<char32_t>(p[i - seq.length + k] & 0x3F); };
  switch (seq.length) {
    case 2: return (char32_t(b0 & 0x1F) << 6) | cont(1);
    case 3: return (char32_t(b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2);
    default: return (char32_t(b0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
  }
}

void encode(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::size_t count_chars(std::string_view s) {
  // Every byte that is not a continuation byte starts one code point.
  std::size_t n = 0;
  for (unsigned char b : s) n += (b & 0xC0) != 0x80;
  return n;
}

std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

}  // namespace text
