#include "platform/json/utf8.hpp"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define DORV_JSON_X86 1
#endif

namespace json::utf8 {

namespace {

// Length of a valid UTF-8 sequence at p (which holds a non-ASCII byte), 0 when invalid.
inline std::size_t sequence(const unsigned char* p, const unsigned char* end) {
  const unsigned char b = *p;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) < len) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (std::size_t k = 2; k < len; ++k)
    if ((p[k] & 0xC0) != 0x80) return 0;
  return len;
}

}  // namespace

bool valid_portable(std::string_view s) {
  auto p = reinterpret_cast<const unsigned char*>(s.data());
  const auto end = p + s.size();
#if defined(__SSE2__)
  while (end - p >= 16) {
    const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (high == 0) {
      p += 16;
      continue;
    }
    p += __builtin_ctz(static_cast<unsigned>(high));
    const std::size_t len = sequence(p, end);
    if (len == 0) return false;
    p += len;
  }
#endif
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const std::size_t len = sequence(p, end);
    if (len == 0) return false;
    p += len;
  }
  return true;
}

#if defined(DORV_JSON_X86)

namespace {

// Error classes of a byte pair (the byte before and the byte itself); a pair is wrong when the
// classes its three nibbles allow have one in common.
constexpr char kTooShort = 1 << 0;      // a lead byte not followed by a continuation
constexpr char kTooLong = 1 << 1;       // a continuation after ASCII
constexpr char kOverlong3 = 1 << 2;     // E0 80..9F
constexpr char kTooLarge = 1 << 3;      // F4 90..BF, F5..FF followed by 90..BF
constexpr char kSurrogate = 1 << 4;     // ED A0..BF
constexpr char kOverlong2 = 1 << 5;     // C0, C1
constexpr char kTooLarge1000 = 1 << 6;  // F5..FF 80..8F
constexpr char kOverlong4 = 1 << 6;     // F0 80..8F
constexpr char kTwoConts = static_cast<char>(1 << 7);  // a continuation after a continuation
constexpr char kCarry = kTooShort | kTooLong | kTwoConts;

#define DORV_AVX2 __attribute__((target("avx2")))

DORV_AVX2 inline __m256i table(char a0, char a1, char a2, char a3, char a4, char a5, char a6, char a7, char a8,
                               char a9, char a10, char a11, char a12, char a13, char a14, char a15) {
  return _mm256_setr_epi8(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a0, a1, a2, a3, a4,
                          a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15);
}

// The block shifted by n bytes towards its end, the last n bytes of `before` entering at its start.
template <int n>
DORV_AVX2 inline __m256i previous(__m256i block, __m256i before) {
  return _mm256_alignr_epi8(block, _mm256_permute2x128_si256(before, block, 0x21), 16 - n);
}

// The running state of a check: the errors found, the block before and, non-zero when that
// block ends inside a sequence, its incomplete lanes.
struct Checker {
  __m256i error;
  __m256i before;
  __m256i incomplete;
};

DORV_AVX2 inline void add(Checker& c, __m256i block) {
  if (_mm256_movemask_epi8(block) == 0) {
    c.error = _mm256_or_si256(c.error, c.incomplete);
    c.incomplete = _mm256_setzero_si256();
    c.before = block;
    return;
  }
  const __m256i low_nibbles = _mm256_set1_epi8(0x0F);
  const __m256i prev1 = previous<1>(block, c.before);
  const __m256i byte_1_high = _mm256_shuffle_epi8(
      table(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts, kTwoConts,
            kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
            kTooShort | kTooLarge | kTooLarge1000 | kOverlong4),
      _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low_nibbles));
  const __m256i byte_1_low = _mm256_shuffle_epi8(
      table(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry, kCarry | kTooLarge,
            kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
            kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
            kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
            kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
            kCarry | kTooLarge | kTooLarge1000 | kSurrogate, kCarry | kTooLarge | kTooLarge1000,
            kCarry | kTooLarge | kTooLarge1000),
      _mm256_and_si256(prev1, low_nibbles));
  const __m256i byte_2_high = _mm256_shuffle_epi8(
      table(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
            kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
            kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
            kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
            kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort),
      _mm256_and_si256(_mm256_srli_epi16(block, 4), low_nibbles));
  const __m256i special = _mm256_and_si256(_mm256_and_si256(byte_1_high, byte_1_low), byte_2_high);
  // The third and fourth bytes of a sequence must be continuations (kTwoConts, bit 7, expected).
  const __m256i third = _mm256_subs_epu8(previous<2>(block, c.before), _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m256i fourth = _mm256_subs_epu8(previous<3>(block, c.before), _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m256i must_continue = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  c.error = _mm256_or_si256(c.error, _mm256_xor_si256(must_continue, special));
  // A lead byte among the last three that its sequence does not fit behind.
  const __m256i limits = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                          -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                                          static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
  c.incomplete = _mm256_subs_epu8(block, limits);
  c.before = block;
}

}  // namespace

// The check over s, copying it to d as it goes when d is given.
DORV_AVX2 inline bool check_avx2(std::string_view s, char* d) {
  const char* p = s.data();
  const char* const end = p + s.size();
  Checker check{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  for (; end - p >= 32; p += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    if (d) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), block);
      d += 32;
    }
    add(check, block);
  }
  if (p < end) {
    alignas(32) char last[32] = {};
    std::memcpy(last, p, static_cast<std::size_t>(end - p));
    if (d) std::memcpy(d, p, static_cast<std::size_t>(end - p));
    add(check, _mm256_load_si256(reinterpret_cast<const __m256i*>(last)));
  }
  const __m256i error = _mm256_or_si256(check.error, check.incomplete);
  return _mm256_testz_si256(error, error);
}

DORV_AVX2 bool valid_avx2(std::string_view s) { return check_avx2(s, nullptr); }

DORV_AVX2 bool copy_valid_avx2(std::string_view s, char* d) { return check_avx2(s, d); }

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

bool valid(std::string_view s) {
  // Short texts gain nothing from the wide check.
  if (s.size() >= 32 && has_avx2()) return valid_avx2(s);
  return valid_portable(s);
}

bool copy_valid(std::string_view s, char* d) {
  if (s.size() >= 32 && has_avx2()) return copy_valid_avx2(s, d);
  if (!s.empty()) std::memcpy(d, s.data(), s.size());
  return valid_portable(s);
}

#else

bool valid_avx2(std::string_view s) { return valid_portable(s); }
bool has_avx2() { return false; }
bool valid(std::string_view s) { return valid_portable(s); }
bool copy_valid_avx2(std::string_view s, char* d) { return copy_valid(s, d); }
bool copy_valid(std::string_view s, char* d) {
  if (!s.empty()) std::memcpy(d, s.data(), s.size());
  return valid_portable(s);
}

#endif

}  // namespace json::utf8
