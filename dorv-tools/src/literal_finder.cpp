#include "dorv-tools/src/literal_finder.hpp"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace dorv_tools {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// How common a byte is in source text and prose: lower is rarer. Letters by their frequency in
// English, the blank and line feed most common; digits, capitals and punctuation rarer.
int commonness(unsigned char c) {
  static constexpr std::string_view kByFrequency = "etaoinsrhldcumfpgwybvkxjqz";
  if (c == ' ' || c == '\n' || c == '\t') return 100;
  if (auto at = kByFrequency.find(static_cast<char>(c)); at != std::string_view::npos)
    return 90 - static_cast<int>(at) * 3;
  if (c >= '0' && c <= '9') return 20;
  if (c >= 'A' && c <= 'Z') return 15;
  return 10;
}

// A stretch of positions where both tested bytes agree somewhere: its first position and a bit for
// each position of it where they do; a mask of 0 means no whole stretch was left.
struct Block {
  std::size_t at;
  std::uint64_t mask;
};

// The loops proper: the first stretch of kStep positions at or after `at` (stepping by kStep, while
// at + kStep - 1 <= last) where the byte b1 stands at one + position and b2 at two + position.
// `one` and `two` are the text shifted by the offsets of the tested bytes, both below the
// literal's size, so no read leaves the text. They are functions of their own, apart from the
// comparison of candidates, whose call would make the compiler keep their values in memory.
using NextBlock = Block (*)(const char* one, const char* two, char b1, char b2, std::size_t at, std::size_t last);

constexpr std::size_t kSse2Step = 16;

__attribute__((noinline)) Block next_block_sse2(const char* one, const char* two, char b1, char b2, std::size_t at,
                                                std::size_t last) {
#if defined(__SSE2__)
  const __m128i v1 = _mm_set1_epi8(b1), v2 = _mm_set1_epi8(b2);
  for (; at + kSse2Step - 1 <= last; at += kSse2Step) {
    const __m128i c1 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(one + at)), v1);
    const __m128i c2 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(two + at)), v2);
    if (const int both = _mm_movemask_epi8(_mm_and_si128(c1, c2))) return {at, static_cast<unsigned>(both)};
  }
#else
  (void)one, (void)two, (void)b1, (void)b2, (void)last;
#endif
  return {at, 0};
}

#if defined(__x86_64__)

// Sixty-four positions (two registers) a step: on processors that split wider registers in two,
// this is as fast as AVX-512 and runs on more of them.
constexpr std::size_t kAvx2Step = 64;

// 0xFF in each byte i of the 32 where one[i] == b1 and two[i] == b2.
__attribute__((target("avx2"))) inline __m256i both_avx2(const char* one, const char* two, __m256i b1, __m256i b2) {
  return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(one)), b1),
                          _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(two)), b2));
}

__attribute__((noinline, target("avx2"))) Block next_block_avx2(const char* one, const char* two, char b1, char b2,
                                                                std::size_t at, std::size_t last) {
  const __m256i v1 = _mm256_set1_epi8(b1), v2 = _mm256_set1_epi8(b2);
  for (; at + kAvx2Step - 1 <= last; at += kAvx2Step) {
    const __m256i low = both_avx2(one + at, two + at, v1, v2), high = both_avx2(one + at + 32, two + at + 32, v1, v2);
    const __m256i any = _mm256_or_si256(low, high);
    if (!_mm256_testz_si256(any, any))
      return {at, static_cast<unsigned>(_mm256_movemask_epi8(low)) |
                      std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(high))} << 32};
  }
  return {at, 0};
}

#endif

struct Loop {
  NextBlock next;
  std::size_t step;
};

// The candidates of each loop's stretches in turn, each compared whole, until one is the literal;
// where too few positions are left for a loop's stretch, the next loop (a narrower one) goes on,
// and the last positions are tested one at a time. `last` is the last position where the literal
// could start; first and second are the offsets of its tested bytes.
std::size_t find_by(std::initializer_list<Loop> loops, std::string_view literal, std::size_t first, std::size_t second,
                    const char* base, std::size_t at, std::size_t last) {
  const auto is_literal = [&](std::size_t candidate) {
    return std::memcmp(base + candidate, literal.data(), literal.size()) == 0;
  };
  for (const Loop& loop : loops) {
    for (;;) {
      Block b = loop.next(base + first, base + second, literal[first], literal[second], at, last);
      at = b.at;
      if (b.mask == 0) break;
      for (; b.mask != 0; b.mask &= b.mask - 1) {
        const std::size_t candidate = at + static_cast<std::size_t>(__builtin_ctzll(b.mask));
        if (is_literal(candidate)) return candidate;
      }
      at += loop.step;
    }
  }
  for (; at <= last; ++at)
    if (base[at + first] == literal[first] && is_literal(at)) return at;
  return kNone;
}

LiteralFinder::Width widest() {
  return LiteralFinder::supported(LiteralFinder::Width::kAvx2) ? LiteralFinder::Width::kAvx2
                                                               : LiteralFinder::Width::kSse2;
}

}  // namespace

LiteralFinder::LiteralFinder(std::string_view literal) : literal_(literal) {
  auto rarer = [&](std::size_t i, std::size_t j) {
    return commonness(static_cast<unsigned char>(literal[i])) < commonness(static_cast<unsigned char>(literal[j]));
  };
  for (std::size_t i = 1; i < literal.size(); ++i)
    if (rarer(i, first_)) first_ = i;
  second_ = first_ == 0 ? 1 : 0;
  for (std::size_t i = 0; i < literal.size(); ++i)
    if (i != first_ && rarer(i, second_)) second_ = i;
}

bool LiteralFinder::supported(Width width) {
#if defined(__x86_64__)
  return width == Width::kSse2 || __builtin_cpu_supports("avx2");
#else
  return width == Width::kSse2;
#endif
}

std::size_t LiteralFinder::find(std::string_view text, std::size_t from) const {
  static const Width chosen = widest();
  return find(text, from, chosen);
}

std::size_t LiteralFinder::find(std::string_view text, std::size_t from, Width width) const {
  const std::size_t n = literal_.size();
  if (n < 2) {
    if (from >= text.size()) return kNone;
    const void* at = std::memchr(text.data() + from, literal_[0], text.size() - from);
    return at == nullptr ? kNone : static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
  }
  if (from > text.size() || text.size() - from < n) return kNone;
  const std::size_t last = text.size() - n;
#if defined(__x86_64__)
  if (width == Width::kAvx2)
    return find_by({{next_block_avx2, kAvx2Step}, {next_block_sse2, kSse2Step}}, literal_, first_, second_, text.data(),
                   from, last);
#endif
  (void)width;
  return find_by({{next_block_sse2, kSse2Step}}, literal_, first_, second_, text.data(), from, last);
}

}  // namespace dorv_tools
