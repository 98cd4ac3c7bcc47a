// dorv_core::retry::RetryCounter — the decisions of the inference retry loop after each failed
// attempt, without the loop's runtime: whether to retry, the delay, and the diagnostic event to
// emit first. A completion makes at most 1 + max_retries attempts; a stream identity change is
// retried once per completion, and that retry is one of the max_retries, not an extra one.
#pragma once

#include <cstdint>
#include <string_view>

#include "dorv-core/src/retry/classify.hpp"
#include "dorv-core/src/retry/retry_policy.hpp"

namespace dorv_core::retry {

// Diagnostic events of the loop (level WARN, target kEventTarget).
inline constexpr std::string_view kEventTarget = "dorv_core::retry";
inline constexpr std::string_view kRetryingEvent = "retrying inference request";
inline constexpr std::string_view kIdentityExhaustedEvent = "stream identity recovery exhausted";

struct RetryStep {
  enum class Action { Retry, Fail };
  enum class Event { None, Retrying, IdentityRecoveryExhausted };
  Action action = Action::Fail;
  // Retrying: fields `attempt` (this retry's number, from 1) and `delay_ms`; identity recovery
  // exhausted: field `attempt` (the number of the attempt that just failed). Both also carry the
  // error's text, which the caller holds.
  Event event = Event::None;
  std::uint32_t attempt = 0;
  // The back-off to sleep before the next attempt (Retry only).
  Duration delay;
};

class RetryCounter {
 public:
  explicit RetryCounter(const RetryPolicy& policy) : policy_(policy) {}
  // What to do after a failed attempt whose error has the class `failure`.
  RetryStep after_failure(RetryClass failure);
  // Retries started so far.
  std::uint32_t retries() const { return counter_; }

 private:
  RetryStep retry();

  RetryPolicy policy_;
  std::uint32_t counter_ = 0;
  bool identity_recovered_ = false;
};

}  // namespace dorv_core::retry
