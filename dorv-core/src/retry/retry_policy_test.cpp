/*
 * Checks RetryPolicy's back-off arithmetic, the range of its equal jitter, one step of the jitter
 * generator, and the environment overrides with their number and word parsing. Most checks are
 * tables of cases compared against exact expected values, with each failure streaming the case
 * that produced it.
 */
#include "dorv-core/src/retry/retry_policy.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "dorv-core/src/testing/env_guard.hpp"

namespace dorv_core::retry {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

RetryPolicy policy(std::uint64_t base_ms, std::uint64_t max_ms, bool jitter) {
  return {Duration::from_millis(base_ms), Duration::from_millis(max_ms), 4, jitter};
}

// Without jitter, backoff(n) is base times 2^(n-1), capped: 500 ms at attempt 4 is 4000, and
// attempt 0 counts as 1. The exponent stops at 31, so base 1 at attempt 32 or 40 gives 2^31. A
// product past 64 bits saturates to the maximum, and a zero base or zero cap gives 0.
TEST(RetryBackoff, WithoutJitter) {
  struct Case {
    std::uint64_t base, cap;
    std::uint32_t attempt;
    std::uint64_t expected;
  } cases[] = {
      {500, 8000, 0, 500},   {500, 8000, 1, 500},   {500, 8000, 2, 1000},
      {500, 8000, 3, 2000},  {500, 8000, 4, 4000},  {500, 8000, 5, 8000},
      {500, 8000, 6, 8000},  {500, 8000, 40, 8000}, {500, 8000, 4294967295u, 8000},
      {1, kMax, 32, 1ull << 31},  {1, kMax, 40, 1ull << 31},
      {kMax, kMax, 2, kMax},                 // the product saturates
      {kMax / 2 + 1, kMax, 2, kMax},         // exactly one bit too far
      {kMax / 2, kMax, 2, kMax - 1},
      {1ull << 40, kMax, 32, kMax},
      {0, 8000, 3, 0},       {500, 0, 3, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(policy(c.base, c.cap, false).backoff(c.attempt).as_millis(), c.expected)
        << c.base << " " << c.cap << " " << c.attempt;
  }
}

TEST(RetryBackoff, SubMillisecondPartsAreDropped) {
  // Base 1.999999 ms gives 4 ms at attempt 3, not the 7 that 7.999996 would truncate to, so the
  // doubling starts from the truncated whole millisecond.
  RetryPolicy p{{0, 1'999'999}, {10, 0}, 4, false};
  EXPECT_EQ(p.backoff(1).as_millis(), 1u);
  EXPECT_EQ(p.backoff(3).as_millis(), 4u);
  // kMax seconds cannot be written in milliseconds, so the result saturates.
  EXPECT_EQ((Duration{kMax, 999'999'999}.as_millis()), kMax);
  EXPECT_EQ(Duration::from_millis(1500), (Duration{1, 500'000'000}));
}

TEST(RetryBackoff, EqualJitterStaysInRange) {
  // 500 ms at attempt 5 gives d = 8000; bases 1 and 3 at attempt 1 give d = 1 and 3, ranges small
  // enough for every value to appear.
  for (auto [base, attempt] : {std::pair<std::uint64_t, std::uint32_t>{500, 5}, {1, 1}, {3, 1}}) {
    RetryPolicy p = policy(base, 8000, true);
    std::uint64_t d = policy(base, 8000, false).backoff(attempt).as_millis();
    std::uint64_t low = kMax, high = 0;
    for (int i = 0; i < 10000; ++i) {
      std::uint64_t ms = p.backoff(attempt).as_millis();
      // Each draw stays within [d/2, d]: 0 to 1 for d = 1, 1 to 3 for d = 3.
      ASSERT_GE(ms, d / 2);
      ASSERT_LE(ms, d);
      low = std::min(low, ms);
      high = std::max(high, ms);
    }
    // Ten thousand draws reach both ends of a small range and spread over a large one.
    if (d <= 3) {
      EXPECT_EQ(low, d / 2);
      EXPECT_EQ(high, d);
    } else {
      // For d = 8000 the extremes must come within 80 ms of each end: below 4080 and above 7920.
      EXPECT_LT(low, d / 2 + d / 100);
      EXPECT_GT(high, d - d / 100);
    }
  }
  EXPECT_EQ(policy(0, 8000, true).backoff(3).as_millis(), 0u);
  EXPECT_EQ(policy(500, 0, true).backoff(3).as_millis(), 0u);
  // The saturated delay keeps at least half the maximum under jitter.
  std::uint64_t huge = policy(kMax, kMax, true).backoff(9).as_millis();
  EXPECT_GE(huge, kMax / 2);
}

TEST(RetryBackoff, GeneratorAdvancesByOneWeylStep) {
  // A first draw seeds the state if it is still 0, so the state read next is the one the following
  // draw uses.
  jitter_draw();  // seeded from here on
  std::uint64_t before = JITTER_STATE.load();
  std::uint64_t r = jitter_draw();
  EXPECT_EQ(JITTER_STATE.load(), before + 0x9E3779B97F4A7C15ull);
  std::uint64_t x = before;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  // The output mixes the state from before the draw, not the advanced one.
  EXPECT_EQ(r, x * 0x2545F4914F6CDD1Dull);
}

// Numbers are trimmed of Unicode white space and take at most one "+"; they must fit their field,
// so 4294967295 fits max_retries but 4294967296 does not. Signs, exponents, hex, inner blanks and
// invalid UTF-8 leave the start value. Off words are matched case-insensitively after trimming,
// while "no" and "00" are not off words.
TEST(RetryEnv, NumbersAndWords) {
  const RetryPolicy start{Duration::from_millis(500), Duration::from_millis(8000), 4, true};
  struct Case {
    const char* name;
    const char* value;  // nullptr: unset
    RetryPolicy expected;
  } cases[] = {
      {"DORV_HTTP_MAX_RETRIES", " +7 ", {start.base_backoff, start.max_backoff, 7, true}},
      {"DORV_HTTP_MAX_RETRIES", "\u3000 9\u00a0", {start.base_backoff, start.max_backoff, 9, true}},
      {"DORV_HTTP_MAX_RETRIES", "4294967295", {start.base_backoff, start.max_backoff, 4294967295u, true}},
      {"DORV_HTTP_MAX_RETRIES", "-1", start},
      {"DORV_HTTP_MAX_RETRIES", "4294967296", start},
      {"DORV_HTTP_MAX_RETRIES", "12a", start},
      {"DORV_HTTP_MAX_RETRIES", "", start},
      {"DORV_HTTP_MAX_RETRIES", "   ", start},
      {"DORV_HTTP_MAX_RETRIES", "+", start},
      {"DORV_HTTP_MAX_RETRIES", "-", start},
      {"DORV_HTTP_MAX_RETRIES", "++1", start},
      {"DORV_HTTP_MAX_RETRIES", "1 2", start},
      {"DORV_HTTP_MAX_RETRIES", "\xff" "1", start},
      {"DORV_HTTP_MAX_RETRIES", nullptr, start},
      {"DORV_HTTP_BACKOFF_BASE_MS", "1500", {Duration{1, 500'000'000}, start.max_backoff, 4, true}},
      {"DORV_HTTP_BACKOFF_BASE_MS", "1e3", start},
      {"DORV_HTTP_BACKOFF_BASE_MS", "18446744073709551615",
       {Duration::from_millis(kMax), start.max_backoff, 4, true}},
      {"DORV_HTTP_BACKOFF_BASE_MS", "18446744073709551616", start},
      {"DORV_HTTP_BACKOFF_BASE_MS", "99999999999999999999999999", start},
      {"DORV_HTTP_BACKOFF_MAX_MS", "0", {start.base_backoff, Duration{}, 4, true}},
      {"DORV_HTTP_BACKOFF_MAX_MS", "0x10", start},
      {"DORV_HTTP_JITTER", "OfF", {start.base_backoff, start.max_backoff, 4, false}},
      {"DORV_HTTP_JITTER", "  FALSE\t", {start.base_backoff, start.max_backoff, 4, false}},
      {"DORV_HTTP_JITTER", "0", {start.base_backoff, start.max_backoff, 4, false}},
      {"DORV_HTTP_JITTER", "no", start},
      {"DORV_HTTP_JITTER", "", start},
      {"DORV_HTTP_JITTER", "00", start},
  };
  for (const Case& c : cases) {
    // Unsetting all four names makes each case start clean, whatever the outer environment holds.
    testing::EnvGuard env;
    for (const char* n : {"DORV_HTTP_MAX_RETRIES", "DORV_HTTP_BACKOFF_BASE_MS",
                          "DORV_HTTP_BACKOFF_MAX_MS", "DORV_HTTP_JITTER"})
      env.unset(n);
    if (c.value) env.set(c.name, c.value);
    EXPECT_EQ(start.with_env_overrides(), c.expected) << c.name << "=" << (c.value ? c.value : "(unset)");
  }
  // An off word turns jitter off from any start, anything else turns it on.
  testing::EnvGuard env;
  env.set("DORV_HTTP_JITTER", "yes");
  RetryPolicy off = start;
  off.jitter = false;
  // Starting from jitter off shows that "yes" actively turns jitter on.
  EXPECT_TRUE(off.with_env_overrides().jitter);
  // A value that is not UTF-8 changes nothing, not even to "on".
  env.set("DORV_HTTP_JITTER", "on\xff");
  EXPECT_FALSE(off.with_env_overrides().jitter);
  // Multi-byte Unicode white space around the word is trimmed too, so it still reads as an off
  // word.
  env.set("DORV_HTTP_JITTER", "\xe2\x80\x83OFF\xe3\x80\x80");
  EXPECT_FALSE(start.with_env_overrides().jitter);
  // A megabyte of digits or of blanks is read in linear time and refused or trimmed.
  env.set("DORV_HTTP_BACKOFF_MAX_MS", std::string(1 << 20, '9'));
  EXPECT_EQ(start.with_env_overrides().max_backoff, start.max_backoff);
  env.set("DORV_HTTP_BACKOFF_MAX_MS", std::string(1 << 20, ' ') + "12" + std::string(1 << 20, '\t'));
  // The megabyte of blanks on each side is trimmed, leaving 12 ms.
  EXPECT_EQ(start.with_env_overrides().max_backoff, Duration::from_millis(12));
}

TEST(RetryEnv, ReadEnvU64) {
  testing::EnvGuard env;
  env.set("DORV_TEST_U64", " +42\n");
  EXPECT_EQ(read_env_u64("DORV_TEST_U64"), 42u);
  // An inner blank refuses the value, unlike the surrounding blanks and newline trimmed before.
  env.set("DORV_TEST_U64", "4 2");
  EXPECT_EQ(read_env_u64("DORV_TEST_U64"), std::nullopt);
  env.unset("DORV_TEST_U64");
  EXPECT_EQ(read_env_u64("DORV_TEST_U64"), std::nullopt);
}

}  // namespace
}  // namespace dorv_core::retry
