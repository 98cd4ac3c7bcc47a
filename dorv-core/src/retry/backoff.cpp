/*
 * Computes retry delays. The base backoff doubles for each attempt after the first, is capped by
 * max_backoff, and can then be jittered into [d/2, d]. Jitter comes from one process-wide state.
 * Each draw advances that state by a fixed odd increment and mixes it with shifts, xors and a
 * multiply. The state is seeded from the clock on the first draw.
 */
#include <chrono>
#include <limits>

#include "dorv-core/src/retry/retry_policy.hpp"

namespace dorv_core::retry {

namespace {
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kWeyl = 0x9E3779B97F4A7C15ull;

std::uint64_t seed_from_clock() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock before the epoch falls back to a fixed seed.
  if (since.count() < 0) return 0x9E3779B97F4A7C15ull;
  auto sub = std::chrono::duration_cast<std::chrono::nanoseconds>(since) -
             std::chrono::duration_cast<std::chrono::seconds>(since);
  // Setting the low bit before the xor keeps the seed odd, since the constant's low bit is 0. So
  // the seed is never 0, which jitter_draw reads as unseeded.
  return (static_cast<std::uint64_t>(sub.count()) | 1u) ^ 0x9E3779B97F4A7C14ull;
}
}  // namespace

std::atomic<std::uint64_t> JITTER_STATE{0};

std::uint64_t Duration::as_millis() const {
  std::uint64_t ms = nanos / 1000000u;
  // The result saturates instead of wrapping when secs * 1000 + ms would overflow.
  if (secs > (kMax - ms) / 1000) return kMax;
  return secs * 1000 + ms;
}

std::uint64_t jitter_draw() {
  if (JITTER_STATE.load() == 0) JITTER_STATE.store(seed_from_clock());
  // fetch_add returns the state before the increment, so concurrent draws start from different
  // inputs.
  std::uint64_t x = JITTER_STATE.fetch_add(kWeyl);
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  return x * 0x2545F4914F6CDD1Dull;
}

Duration RetryPolicy::backoff(std::uint32_t attempt) const {
  std::uint64_t base = base_backoff.as_millis();
  std::uint64_t cap = max_backoff.as_millis();
  // Attempts 0 and 1 both use the base delay, and the exponent stops at 31. For example, base 100
  // ms at attempt 4 gives 100 << 3 = 800 ms before the cap.
  std::uint32_t e = attempt == 0 ? 0 : std::min<std::uint32_t>(attempt - 1, 31);
  // The shift is checked before it is done, so a result that would overflow becomes the maximum
  // and is then lowered by the cap.
  std::uint64_t d = base > (kMax >> e) ? kMax : base << e;
  d = std::min(d, cap);
  // A zero delay or disabled jitter returns the capped delay unchanged.
  if (d == 0 || !jitter) return Duration::from_millis(d);
  std::uint64_t h = d / 2;
  std::uint64_t r = jitter_draw();
  // d - h is at most half the largest value plus one, so adding 1 cannot overflow.
  return Duration::from_millis(h + r % (d - h + 1));
}

}  // namespace dorv_core::retry
