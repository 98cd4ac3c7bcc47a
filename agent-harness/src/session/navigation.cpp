#include "agent-harness/src/session/navigation.hpp"

namespace agent_harness::session {

Duration add(Duration a, Duration b) {
  constexpr std::uint32_t kNanos = 1'000'000'000;
  std::uint64_t secs = 0;
  std::uint32_t nanos = a.nanos + b.nanos;
  std::uint64_t carry = nanos >= kNanos ? 1 : 0;
  if (carry) nanos -= kNanos;
  if (__builtin_add_overflow(a.secs, b.secs, &secs) || __builtin_add_overflow(secs, carry, &secs))
    return Duration{UINT64_MAX, kNanos - 1};
  return Duration{secs, nanos};
}

Duration from_millis(std::uint64_t ms) {
  return Duration{ms / 1000, static_cast<std::uint32_t>((ms % 1000) * 1'000'000)};
}

}  // namespace agent_harness::session
