/*
 * Tracks the navigation budget: a Duration arithmetic that saturates and clamps, a call counter, a
 * record of attempted selections, and a running elapsed time. charge_elapsed adds the time since a
 * start taken from navigation_clock to that running total. Every check compares against the
 * session's config and reports Budget errors.
 */
#include "agent-harness/src/session/navigation.hpp"

#include "agent-harness/src/session/session.hpp"

namespace agent_harness::session {

namespace {
constexpr std::uint32_t kNanos = 1'000'000'000;
}

Duration add(Duration a, Duration b) {
  std::uint64_t secs = 0;
  // Each operand's nanos is below kNanos, so their sum stays under 2e9 and fits in uint32.
  std::uint32_t nanos = a.nanos + b.nanos;
  std::uint64_t carry = nanos >= kNanos ? 1 : 0;
  if (carry) nanos -= kNanos;
  if (__builtin_add_overflow(a.secs, b.secs, &secs) || __builtin_add_overflow(secs, carry, &secs))
    return Duration{UINT64_MAX, kNanos - 1};
  return Duration{secs, nanos};
}

Duration since(Duration earlier, Duration later) {
  if (later <= earlier) return Duration{};
  if (later.nanos >= earlier.nanos) return Duration{later.secs - earlier.secs, later.nanos - earlier.nanos};
  // Example: earlier {1, 900000000} and later {3, 100000000} give {1, 200000000}, borrowing one
  // second.
  return Duration{later.secs - earlier.secs - 1, later.nanos + kNanos - earlier.nanos};
}

Duration from_millis(std::uint64_t ms) {
  return Duration{ms / 1000, static_cast<std::uint32_t>((ms % 1000) * 1'000'000)};
}

namespace {
// The check is strict, so elapsed time exactly equal to max_elapsed_ms is still within budget.
bool over_time(const Session& s) { return s.navigation.elapsed > from_millis(s.config.max_elapsed_ms); }
}  // namespace

HarnessResult<void> check_elapsed(const Session& s) {
  if (over_time(s)) return std::unexpected(HarnessError::budget("navigation elapsed time"));
  return {};
}

HarnessResult<void> charge_call(Session& s) {
  if (over_time(s) || s.navigation.calls >= s.config.max_navigation_calls)
    return std::unexpected(HarnessError::budget("navigation time or calls"));
  ++s.navigation.calls;
  return {};
}

HarnessResult<void> charge_selection(Session& s, std::span<const content_codec::Cid> selection) {
  auto& attempts = s.navigation.selection_attempts;
  std::vector<content_codec::Cid> list(selection.begin(), selection.end());
  // A repeated selection is always refused. With max_retries 2, three distinct selections are
  // accepted and a fourth is refused, because the set then holds 3 entries.
  if (attempts.size() > s.config.max_retries || attempts.contains(list))
    return std::unexpected(HarnessError::budget("navigation retry or no-progress bound"));
  attempts.insert(std::move(list));
  return {};
}

Duration navigation_clock(const Session& s) { return s.clock(); }

HarnessResult<void> charge_elapsed(Session& s, Duration start) {
  // A clock that reads earlier than start adds zero, because since clamps negative spans to zero.
  s.navigation.elapsed = add(s.navigation.elapsed, since(start, s.clock()));
  return check_elapsed(s);
}

}  // namespace agent_harness::session
