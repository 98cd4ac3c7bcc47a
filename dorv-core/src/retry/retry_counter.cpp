/*
 * Maps each failed attempt's class to the loop's next step; every retry, of any class, advances
 * one shared counter, and a separate flag lets only one identity change per completion be retried.
 */
#include "dorv-core/src/retry/retry_counter.hpp"

namespace dorv_core::retry {

RetryStep RetryCounter::retry() {
  ++counter_;
  return {RetryStep::Action::Retry, RetryStep::Event::Retrying, counter_, policy_.backoff(counter_)};
}

RetryStep RetryCounter::after_failure(RetryClass failure) {
  // The attempt that just failed is number counter_ + 1: the first attempt plus the retries so
  // far.
  const RetryStep exhausted{RetryStep::Action::Fail, RetryStep::Event::IdentityRecoveryExhausted,
                            counter_ + 1, {}};
  switch (failure) {
    case RetryClass::Retryable:
      if (counter_ < policy_.max_retries) return retry();
      return {};
    case RetryClass::StreamIdentityChanged:
      if (identity_recovered_) return exhausted;
      identity_recovered_ = true;
      if (counter_ < policy_.max_retries) return retry();
      return exhausted;
    case RetryClass::ContextOverflow:
    case RetryClass::Fatal:
      return {};
  }
  return {};
}

}  // namespace dorv_core::retry
