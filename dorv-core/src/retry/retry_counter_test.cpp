/*
 * Drives RetryCounter directly with failure classes and checks the action, event, attempt number
 * and delay of each step it returns.
 */
#include "dorv-core/src/retry/retry_counter.hpp"

#include <gtest/gtest.h>

namespace dorv_core::retry {
namespace {

using Action = RetryStep::Action;
using Event = RetryStep::Event;

// Base 500 ms and cap 8000 ms with jitter off, so backoff(n) is deterministic and steps can be
// compared exactly.
RetryPolicy policy(std::uint32_t retries) {
  return {Duration::from_millis(500), Duration::from_millis(8000), retries, false};
}

TEST(RetryCounter, TransientFailuresUseEveryRetry) {
  RetryPolicy p = policy(4);
  RetryCounter c(p);
  for (std::uint32_t n = 1; n <= 4; ++n) {
    RetryStep s = c.after_failure(RetryClass::Retryable);
    EXPECT_EQ(s.action, Action::Retry);
    EXPECT_EQ(s.event, Event::Retrying);
    EXPECT_EQ(s.attempt, n);
    // The step's delay is the policy's own backoff(n): 500, 1000, 2000 and 4000 ms for retries 1
    // to 4.
    EXPECT_EQ(s.delay, p.backoff(n));
  }
  // The fifth failure finds counter 4 not below max_retries 4, so the default step comes back:
  // Fail with no event.
  RetryStep last = c.after_failure(RetryClass::Retryable);
  EXPECT_EQ(last.action, Action::Fail);
  EXPECT_EQ(last.event, Event::None);
}

TEST(RetryCounter, NoRetries) {
  RetryPolicy p = policy(0);
  RetryCounter transient(p);
  EXPECT_EQ(transient.after_failure(RetryClass::Retryable).event, Event::None);
  RetryCounter identity(p);
  RetryStep s = identity.after_failure(RetryClass::StreamIdentityChanged);
  EXPECT_EQ(s.action, Action::Fail);
  EXPECT_EQ(s.event, Event::IdentityRecoveryExhausted);
  // With no budget the flag is set, but 0 is not below 0, so the first attempt is reported as
  // exhausted, numbered 1.
  EXPECT_EQ(s.attempt, 1u);
}

TEST(RetryCounter, IdentityChangesAreRetriedOnce) {
  RetryPolicy p = policy(4);
  RetryCounter twice(p);
  EXPECT_EQ(twice.after_failure(RetryClass::StreamIdentityChanged).action, Action::Retry);
  RetryStep second = twice.after_failure(RetryClass::StreamIdentityChanged);
  EXPECT_EQ(second.action, Action::Fail);
  EXPECT_EQ(second.event, Event::IdentityRecoveryExhausted);
  // The second identity change hits the flag; attempt 2 is the one that just failed.
  EXPECT_EQ(second.attempt, 2u);

  // The identity retry counts against the retries: three transient ones may follow.
  RetryCounter mixed(p);
  EXPECT_EQ(mixed.after_failure(RetryClass::StreamIdentityChanged).attempt, 1u);
  // The counter continues from the identity retry's 1, so the transient retries are numbered 2 to
  // 4.
  for (std::uint32_t n = 2; n <= 4; ++n) EXPECT_EQ(mixed.after_failure(RetryClass::Retryable).attempt, n);
  EXPECT_EQ(mixed.after_failure(RetryClass::Retryable).action, Action::Fail);

  // Neither class retries or emits, even with the whole budget left.
  for (RetryClass fatal : {RetryClass::ContextOverflow, RetryClass::Fatal}) {
    RetryCounter c(p);
    RetryStep s = c.after_failure(fatal);
    EXPECT_EQ(s.action, Action::Fail);
    EXPECT_EQ(s.event, Event::None);
  }
}

}  // namespace
}  // namespace dorv_core::retry
