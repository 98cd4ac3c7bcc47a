#include "platform/json/escape.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/json/scan.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DORV_JSON_AVX2 1
#endif

namespace json::escape {

namespace {

// A special byte's escape: its text, and how many of the text's bytes count.
struct Escaped {
  char text[7];
  unsigned char size;
};

constexpr std::array<Escaped, 256> kEscaped = [] {
  constexpr char kHex[] = "0123456789abcdef";
  std::array<Escaped, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = {{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]}, 6};
  const std::pair<char, char> pairs[] = {{'\b', 'b'}, {'\t', 't'}, {'\n', 'n'},  {'\f', 'f'},
                                         {'\r', 'r'}, {'"', '"'},  {'\\', '\\'}};
  for (auto [c, e] : pairs) t[static_cast<unsigned char>(c)] = {{'\\', e}, 2};
  return t;
}();

// Writes the escape of special byte c at d; the whole entry is stored (the room allows it) and
// only its text counts.
inline char* put_escape(char* d, char c) {
  const Escaped& e = kEscaped[static_cast<unsigned char>(c)];
  std::memcpy(d, &e, sizeof e);
  return d + e.size;
}

char* write_bytes(char* d, const char* p, const char* end) {
  for (; p < end; ++p) {
    if (scan::special(*p))
      d = put_escape(d, *p);
    else
      *d++ = *p;
  }
  return d;
}

// A block is stored whole, then each special byte in it, in turn, gets its escape, and the rest
// of the block is stored again after the escape (loaded afresh from the text, which is why these
// loops stop two blocks before the end). The last bytes go one block, or one byte, at a time.
#if defined(__SSE2__)
char* write_sse2(char* d, const char* p, const char* end) {
  while (end - p >= 32) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
    auto mask = static_cast<unsigned>(scan::special_mask(v));
    while (mask != 0) {
      const int k = __builtin_ctz(mask);
      d = put_escape(d + k, p[k]) - k - 1;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k + 1), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 1)));
      mask &= mask - 1;
    }
    p += 16;
    d += 16;
  }
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
    if (const int mask = scan::special_mask(v)) {
      const int k = __builtin_ctz(static_cast<unsigned>(mask));
      d = put_escape(d + k, p[k]);
      p += k + 1;
    } else {
      p += 16;
      d += 16;
    }
  }
  return write_bytes(d, p, end);
}

// A text shorter than a block: its bytes gathered into one block by loads that stay inside the
// text (the block's other bytes are zero), stored whole when none of them is special.
char* write_short(char* d, const char* p, const char* end) {
  const auto n = static_cast<std::size_t>(end - p);
  auto load = [](const char* at, auto word) {
    std::memcpy(&word, at, sizeof word);
    return static_cast<std::uint64_t>(word);
  };
  std::uint64_t low = 0, high = 0;
  if (n >= 8) {
    low = load(p, std::uint64_t{});
    if (n > 8) high = load(end - 8, std::uint64_t{}) >> (8 * (16 - n));
  } else if (n >= 4) {
    low = load(p, std::uint32_t{}) | load(end - 4, std::uint32_t{}) << (8 * (n - 4));
  } else if (n > 0) {
    low = static_cast<unsigned char>(p[0]) | std::uint64_t{static_cast<unsigned char>(p[n / 2])} << (8 * (n / 2)) |
          std::uint64_t{static_cast<unsigned char>(p[n - 1])} << (8 * (n - 1));
  }
  const __m128i v = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
  if ((scan::special_mask(v) & ((1 << n) - 1)) != 0) return write_bytes(d, p, end);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
  return d + n;
}
#endif

#if defined(DORV_JSON_AVX2)
__attribute__((target("avx2"))) char* write_avx2(char* d, const char* p, const char* end) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i control = _mm256_set1_epi8(0x1F);
  while (end - p >= 64) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v);
    const __m256i special =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v, backslash)),
                        _mm256_cmpeq_epi8(_mm256_min_epu8(v, control), v));
    auto mask = static_cast<unsigned>(_mm256_movemask_epi8(special));
    while (mask != 0) {
      const int k = __builtin_ctz(mask);
      d = put_escape(d + k, p[k]) - k - 1;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + k + 1),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k + 1)));
      mask &= mask - 1;
    }
    p += 32;
    d += 32;
  }
  return write_sse2(d, p, end);
}

bool have_avx2() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}
#endif

}  // namespace

bool available(Blocks blocks) {
  switch (blocks) {
    case Blocks::bytes:
      return true;
    case Blocks::sse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case Blocks::avx2:
#if defined(DORV_JSON_AVX2)
      return have_avx2();
#else
      return false;
#endif
  }
  return false;
}

// Blocks the processor lacks give way to the next narrower kind.
char* write(Blocks blocks, char* d, const char* p, const char* end) {
#if defined(__SSE2__)
  if (blocks != Blocks::bytes && end - p < 16) return write_short(d, p, end);
#endif
#if defined(DORV_JSON_AVX2)
  if (blocks == Blocks::avx2 && have_avx2()) return write_avx2(d, p, end);
#endif
#if defined(__SSE2__)
  if (blocks != Blocks::bytes) return write_sse2(d, p, end);
#endif
  return write_bytes(d, p, end);
}

char* write(char* d, const char* p, const char* end) {
#if defined(__SSE2__)
  if (end - p < 16) return write_short(d, p, end);
#endif
#if defined(DORV_JSON_AVX2)
  if (have_avx2()) return write_avx2(d, p, end);
#endif
#if defined(__SSE2__)
  return write_sse2(d, p, end);
#else
  return write_bytes(d, p, end);
#endif
}

}  // namespace json::escape
