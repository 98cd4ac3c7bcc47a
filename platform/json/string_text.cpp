#include "platform/json/string_text.hpp"

#include <array>
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/json/scan.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace json::string_text {

namespace {

// The simple escapes: the byte after the backslash and what it stands for (0: not simple).
constexpr std::array<char, 256> kUnescape = [] {
  std::array<char, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['/'] = '/';
  t['b'] = '\b';
  t['f'] = '\f';
  t['n'] = '\n';
  t['r'] = '\r';
  t['t'] = '\t';
  return t;
}();

// At a special byte p (before end): the byte a simple escape there stands for, or 0.
inline char simple_escape(const char* p, const char* end) {
  if (*p != '\\' || end - p < 2) return 0;
  return kUnescape[static_cast<unsigned char>(p[1])];
}

// Whether one of the first k bits of a byte-sign mask is set.
inline bool high_before(unsigned signs, int k) { return (signs & ((1u << k) - 1)) != 0; }
inline bool high_before(std::uint64_t signs, int k) { return (signs & ((std::uint64_t{1} << k) - 1)) != 0; }

// Plain bytes one at a time, from p up to a special byte or end.
inline const char* plain_tail(const char* p, const char* end, bool& high) {
  while (p < end && !scan::special(*p)) {
    high |= static_cast<unsigned char>(*p) >= 0x80;
    ++p;
  }
  return p;
}

const char* plain_end_sse2(const char* p, const char* end, bool& ascii) {
  bool high = false;
#if defined(__SSE2__)
  __m128i seen = _mm_setzero_si128();
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (const int mask = scan::special_mask(v)) {
      const int k = __builtin_ctz(static_cast<unsigned>(mask));
      high |= high_before(static_cast<unsigned>(_mm_movemask_epi8(v)), k) || _mm_movemask_epi8(seen);
      if (high) ascii = false;
      return p + k;
    }
    seen = _mm_or_si128(seen, v);
    p += 16;
  }
  high |= _mm_movemask_epi8(seen) != 0;
#endif
  p = plain_tail(p, end, high);
  if (high) ascii = false;
  return p;
}

Copied copy_sse2(const char* p, const char* end, char* d, char* limit, bool& ascii) {
  bool high = false;
#if defined(__SSE2__)
  __m128i seen = _mm_setzero_si128();
#endif
  while (limit - d >= static_cast<std::ptrdiff_t>(kRoom)) {
#if defined(__SSE2__)
    if (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
      const int mask = scan::special_mask(v);
      if (!mask) {
        seen = _mm_or_si128(seen, v);
        p += 16;
        d += 16;
        continue;
      }
      const int k = __builtin_ctz(static_cast<unsigned>(mask));
      high |= high_before(static_cast<unsigned>(_mm_movemask_epi8(v)), k);
      p += k;
      d += k;
    } else
#endif
    {
      const char* q = plain_tail(p, end, high);
      while (p < q) *d++ = *p++;
      if (p == end) break;
    }
    const char c = simple_escape(p, end);
    if (!c) break;
    *d++ = c;
    p += 2;
  }
#if defined(__SSE2__)
  high |= _mm_movemask_epi8(seen) != 0;
#endif
  if (high) ascii = false;
  return {p, d};
}

const Loops kSse2{plain_end_sse2, copy_sse2};

#if defined(__x86_64__)

#define DORV_AVX2 __attribute__((target("avx2")))

// Asks for the bytes a little ahead of p (which need not be part of the text: a prefetch does
// not fault), as long texts come from memory faster that way.
DORV_AVX2 inline void fetch_ahead(const char* p) {
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) + 512), _MM_HINT_T0);
}

// Bit i set when byte i of the 32-byte block is a quote, a backslash or a control byte.
DORV_AVX2 inline unsigned special_mask32(__m256i v) {
  const __m256i stop = _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))),
      _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v));
  return static_cast<unsigned>(_mm256_movemask_epi8(stop));
}

DORV_AVX2 const char* plain_end_avx2(const char* p, const char* end, bool& ascii) {
  __m256i seen = _mm256_setzero_si256();
  bool high = false;
  while (end - p >= 32) {
    fetch_ahead(p);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    if (const unsigned mask = special_mask32(v)) {
      const int k = __builtin_ctz(mask);
      high = high_before(static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(v))), k) ||
             _mm256_movemask_epi8(seen);
      if (high) ascii = false;
      return p + k;
    }
    seen = _mm256_or_si256(seen, v);
    p += 32;
  }
  high = _mm256_movemask_epi8(seen) != 0;
  if (high) ascii = false;
  return plain_end_sse2(p, end, ascii);
}

// Sixty-four bytes (two registers) at a time; a block's escapes are decoded from its masks, so
// one escape does not wait for the load that found the one before it.
DORV_AVX2 Copied copy_avx2(const char* p, const char* end, char* d, char* limit, bool& ascii) {
  __m256i seen = _mm256_setzero_si256();
  bool high = false;
  // A block reads up to 129 bytes ahead: its own, the byte after it (escaped by its last byte)
  // and 64 after that escape.
  while (limit - d >= static_cast<std::ptrdiff_t>(kRoom) && end - p >= 129) {
    fetch_ahead(p);
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), v1);
    std::uint64_t mask = special_mask32(v0) | std::uint64_t{special_mask32(v1)} << 32;
    const __m256i both = _mm256_or_si256(v0, v1);
    if (!mask) {
      seen = _mm256_or_si256(seen, both);
      p += 64;
      d += 64;
      continue;
    }
    const __m256i backslash = _mm256_set1_epi8('\\');
    const std::uint64_t backslashes =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v0, backslash))) |
        std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v1, backslash)))} << 32;
    // The block's bytes from offset `from` on stand at d.
    unsigned from = 0;
    for (;;) {
      const unsigned k = static_cast<unsigned>(__builtin_ctzll(mask));
      const char c = (backslashes >> k) & 1 ? kUnescape[static_cast<unsigned char>(p[k + 1])] : 0;
      if (!c) {
        // A byte the loop does not decode: stop before it.
        const std::uint64_t signs = static_cast<unsigned>(_mm256_movemask_epi8(v0)) |
                                    std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(v1))} << 32;
        high |= (signs & ((std::uint64_t{1} << k) - 1)) != 0;
        if (_mm256_movemask_epi8(seen) || high) ascii = false;
        return {p + k, d + (k - from)};
      }
      d += k - from;
      *d++ = c;
      from = k + 2;
      mask &= ~(std::uint64_t{3} << k);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + from)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + from + 32)));
      if (!mask) break;
    }
    seen = _mm256_or_si256(seen, both);
    // The escaped byte may have been the block's last; the next block starts after it.
    d += 64 - std::min(from, 64u);
    p += std::max(from, 64u);
  }
  if (_mm256_movemask_epi8(seen) || high) ascii = false;
  // The last bytes of the text, or a stop for room: the narrower loop goes on.
  return copy_sse2(p, end, d, limit, ascii);
}

const Loops kAvx2{plain_end_avx2, copy_avx2};

const Loops& widest() { return __builtin_cpu_supports("avx2") ? kAvx2 : kSse2; }

#else

const Loops& widest() { return kSse2; }

#endif

std::atomic<const Loops*> chosen{nullptr};

}  // namespace

const Loops& text() {
  const Loops* loops = chosen.load(std::memory_order_relaxed);
  if (!loops) [[unlikely]] {
    loops = &widest();
    chosen.store(loops, std::memory_order_relaxed);
  }
  return *loops;
}

const Loops& sse2() { return kSse2; }

const Loops* avx2() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return &kAvx2;
#endif
  return nullptr;
}

void use(const Loops& loops) { chosen.store(&loops, std::memory_order_relaxed); }

}  // namespace json::string_text
