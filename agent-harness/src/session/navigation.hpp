// The per-turn navigation budgets: elapsed time, calls, fetched bytes, dereferences and the
// selections already tried. The start of a turn zeroes them.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "content-codec/cid.hpp"

namespace agent_harness::session {

// A duration as whole seconds and nanoseconds below one second.
struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;
  friend auto operator<=>(const Duration&, const Duration&) = default;
};
// Saturating sum.
Duration add(Duration a, Duration b);
Duration from_millis(std::uint64_t ms);

struct Navigation {
  Duration elapsed;
  std::uint64_t calls = 0;
  std::uint64_t fetched_bytes = 0;
  std::uint64_t dereferences = 0;
  std::set<std::vector<content_codec::Cid>> selection_attempts;
};

}  // namespace agent_harness::session
