// dorv_core::retry::retry_loop — runs one attempt after another until one succeeds or the
// classification of its error and the policy's budget end the loop.
//
// After a failed attempt its error is classified (classify); RetryCounter decides whether to
// retry, the delay and the event to emit. The caller's error is returned exactly as the last
// attempt produced it. Attempts and sleeps are the caller's coroutines, so the loop runs on any
// Asio executor; dropping the coroutine abandons the attempt or the sleep in progress.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "dorv-core/src/retry/classify.hpp"
#include "dorv-core/src/retry/retry_counter.hpp"

namespace dorv_core::retry {

// `attempt()` yields std::expected<T, error::ChainedError>; `sleep(Duration)` waits;
// `emit(step, error_text)` reports the step's event (called only when step.event is not None).
template <class T, class Attempt, class Sleep, class Emit>
asio::awaitable<std::expected<T, error::ChainedError>> retry_loop(const RetryPolicy& policy, Attempt attempt,
                                                                   Sleep sleep, Emit emit) {
  RetryCounter counter(policy);
  while (true) {
    std::expected<T, error::ChainedError> result = co_await attempt();
    if (result) co_return result;
    RetryStep step = counter.after_failure(classify(result.error()));
    if (step.event != RetryStep::Event::None) emit(step, result.error().text());
    if (step.action == RetryStep::Action::Fail) co_return result;
    co_await sleep(step.delay);
  }
}

}  // namespace dorv_core::retry
