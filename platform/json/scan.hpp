// platform/json/scan — finding the bytes of string text that JSON treats specially: the
// quote, the backslash and the control bytes below 0x20. Sixteen bytes at a time where the
// processor has SSE2 (every x86-64 one), one at a time otherwise.
#pragma once

#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace json::scan {

// True for the quote, the backslash and the control bytes.
inline constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

inline bool special(char c) { return kSpecial[static_cast<unsigned char>(c)]; }

#if defined(__SSE2__)
// Bit i set when byte i of the block is special.
inline int special_mask(__m128i v) {
  const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                    _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v));
  return _mm_movemask_epi8(stop);
}
#endif

// The first special byte in [p, end), or end.
inline const char* next_special(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    if (const int mask = special_mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))))
      return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && !special(*p)) ++p;
  return p;
}

}  // namespace json::scan
