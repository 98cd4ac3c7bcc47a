#include <cstdint>

#include "dorv-data/src/summary/summary.hpp"

namespace dorv_data::summary {

namespace {

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Decodes the well-formed code point of `len` bytes at `p` (the caller knows the length).
std::uint32_t decode(const unsigned char* p, std::size_t len) {
  if (len == 1) return p[0];
  std::uint32_t cp = p[0] & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[k] & 0x3F);
  return cp;
}

std::size_t lead_length(unsigned char b) { return b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2; }

// Removes Unicode White_Space from both ends of UTF-8 text.
std::string_view trim(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t b = 0, e = s.size();
  while (b < e) {
    std::size_t len = lead_length(p[b]);
    if (b + len > e || !is_white_space(decode(p + b, len))) break;
    b += len;
  }
  while (e > b) {
    std::size_t start = e - 1;
    while (start > b && (p[start] & 0xC0) == 0x80 && e - start < 4) --start;
    std::size_t len = e - start;
    if (lead_length(p[start]) != len || !is_white_space(decode(p + start, len))) break;
    e = start;
  }
  return s.substr(b, e - b);
}

bool starts_with(std::string_view upper, std::string_view prefix) { return upper.substr(0, prefix.size()) == prefix; }

}  // namespace

Dtype dtype_from_declared(std::string_view declared) {
  std::string upper(trim(declared));
  if (upper.empty()) return Dtype::text;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (upper.size() < 3) return Dtype::text;
  if (starts_with(upper, "INT")) return Dtype::integer;
  if (starts_with(upper, "REA")) return Dtype::real;
  if (upper.size() == 3) return Dtype::text;
  if (starts_with(upper, "FLOA") || starts_with(upper, "DOUB")) return Dtype::real;
  return Dtype::text;
}

}  // namespace dorv_data::summary
