// dorv_core::retry — how often a failed inference request is sent again and how long to wait.
//
// The delay grows from a base by powers of two (the exponent stops at 31), saturates instead of
// overflowing, is capped, and by default is spread by equal jitter: a value from half the delay
// to the whole delay, drawn from one process-wide generator. Delays are whole milliseconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace dorv_core::retry {

// A span of time as seconds and nanoseconds.
struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;

  static Duration from_millis(std::uint64_t ms) {
    return {ms / 1000, static_cast<std::uint32_t>(ms % 1000) * 1000000u};
  }
  // Whole milliseconds, the sub-millisecond part dropped; saturates at the largest value.
  std::uint64_t as_millis() const;
  bool operator==(const Duration&) const = default;
};

struct RetryPolicy {
  Duration base_backoff;
  Duration max_backoff;
  std::uint32_t max_retries = 0;
  bool jitter = false;

  // The policy with DORV_HTTP_MAX_RETRIES, DORV_HTTP_BACKOFF_BASE_MS, DORV_HTTP_BACKOFF_MAX_MS and
  // DORV_HTTP_JITTER applied; a variable that is unset, not UTF-8 or not understood changes
  // nothing.
  RetryPolicy with_env_overrides() const;
  // The delay before retry number `attempt` (the first retry is 1; 0 counts as 1).
  Duration backoff(std::uint32_t attempt) const;

  bool operator==(const RetryPolicy&) const = default;
};

// The jitter generator's state: 0 until the first draw seeds it from the wall clock.
extern std::atomic<std::uint64_t> JITTER_STATE;
// One draw of the jitter generator (xorshift64* over a Weyl sequence).
std::uint64_t jitter_draw();

// The environment variable as an unsigned 64-bit decimal: trimmed of white space, an optional
// "+", then digits only. Nothing for an unset, non-UTF-8, malformed or too large value.
std::optional<std::uint64_t> read_env_u64(const char* name);
// The same reading of a text, without the environment.
std::optional<std::uint64_t> parse_u64(std::string_view value);

}  // namespace dorv_core::retry
