// The per-turn navigation budgets: elapsed time, calls, fetched bytes, dereferences and the
// selections already tried. The start of a turn zeroes them; none of them is journaled.
//
// Every navigation operation (catalog, project, project_selection, re_read) runs inside
// `navigate`: an entry check that refuses an overrun turn before anything is read, the timed
// work, and an exit charge that adds the work's time and replaces any result with "navigation
// elapsed time" when the turn is then over its limit. Refusals never abort the session; what the
// work appended stays.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "agent-harness/src/harness_error.hpp"
#include "content-codec/cid.hpp"

namespace agent_harness::session {

class Session;

// A duration as whole seconds and nanoseconds below one second.
struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;
  friend auto operator<=>(const Duration&, const Duration&) = default;
};
// Saturating sum.
Duration add(Duration a, Duration b);
// The difference, or zero when `later` lies before `earlier`.
Duration since(Duration earlier, Duration later);
Duration from_millis(std::uint64_t ms);

struct Navigation {
  Duration elapsed;
  std::uint64_t calls = 0;
  std::uint64_t fetched_bytes = 0;
  std::uint64_t dereferences = 0;
  // Compared element by element, then by length.
  std::set<std::vector<content_codec::Cid>> selection_attempts;
};

// Budget "navigation elapsed time" once the turn's elapsed time is over `max_elapsed_ms`.
HarnessResult<void> check_elapsed(const Session& s);
// The call charge of catalog and project: Budget "navigation time or calls" when the turn is
// over its time or has used `max_navigation_calls`; otherwise one call is counted.
HarnessResult<void> charge_call(Session& s);
// The selection charge of project_selection: Budget "navigation retry or no-progress bound" for
// a selection already tried this turn or once more than `max_retries` were; otherwise the
// selection is remembered.
HarnessResult<void> charge_selection(Session& s, std::span<const content_codec::Cid> selection);

// The session clock, for `navigate`.
Duration navigation_clock(const Session& s);
// Adds the time since `start` to the turn and checks it as `check_elapsed` does.
HarnessResult<void> charge_elapsed(Session& s, Duration start);

// Entry check, timed work, exit charge (see the header comment). `work` returns a HarnessResult.
template <class Work>
auto navigate(Session& s, Work&& work) -> decltype(work()) {
  if (auto r = check_elapsed(s); !r) return std::unexpected(r.error());
  const Duration start = navigation_clock(s);
  auto result = work();
  if (auto r = charge_elapsed(s, start); !r) return std::unexpected(r.error());
  return result;
}

// `navigate` for the operations that bind the caller's messages (catalog, project,
// project_selection). Binding replaces the working message list, and no journal record carries
// that list; so a refused call, the exit charge's refusal included, puts the old list back: it
// changes no later match and the session matches as one restored from its head would. The
// events and records the call appended stay.
template <class Work>
auto navigate_messages(Session& s, std::vector<content_codec::Cid>& working, Work&& work) -> decltype(work()) {
  std::vector<content_codec::Cid> before = working;
  auto result = navigate(s, std::forward<Work>(work));
  if (!result) working = std::move(before);
  return result;
}

}  // namespace agent_harness::session
