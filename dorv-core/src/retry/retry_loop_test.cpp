// The retry loop over scripted attempts: how many attempts run, which events are emitted with
// which fields, and that the last attempt's error comes back unchanged.
#include "dorv-core/src/retry/retry_loop.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <deque>

#include "dorv-core/src/agentic/openai_sse/stream_errors.hpp"

namespace dorv_core::retry {
namespace {

using error::ChainedError;

// What one scripted run of the loop recorded: the final result, how many times attempt was called,
// each emitted event as one string and each requested sleep in milliseconds.
struct LoopRun {
  // Stays an error if the coroutine never completes.
  std::expected<int, ChainedError> result = std::unexpected(ChainedError::message("not run"));
  int attempts = 0;
  std::vector<std::string> events;  // "message attempt delay_ms"
  std::vector<std::uint64_t> sleeps;
};

// The script must not be empty, since front() is read on every attempt.
LoopRun run(const RetryPolicy& policy, std::deque<std::expected<int, ChainedError>> script) {
  LoopRun r;
  asio::io_context io;
  // co_spawn on a local io_context followed by run() finishes the coroutine on this thread before
  // run returns, which is what keeps the by-reference captures of r and script valid.
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    r.result = co_await retry_loop<int>(
        policy,
        [&]() -> asio::awaitable<std::expected<int, ChainedError>> {
          ++r.attempts;
          auto next = script.front();
          // The last entry is never popped, so it repeats for every later attempt; a one-entry
          // script fails every time.
          if (script.size() > 1) script.pop_front();
          co_return next;
        },
        [&](Duration d) -> asio::awaitable<void> {
          // Sleeps finish at once and only record the delay, so the tests take no real time.
          r.sleeps.push_back(d.as_millis());
          co_return;
        },
        [&](const RetryStep& step, const std::string& text) {
          // Any event other than Retrying is written with the exhausted name; its delay is the
          // default, so it prints as 0.
          std::string name = step.event == RetryStep::Event::Retrying ? std::string(kRetryingEvent)
                                                                      : std::string(kIdentityExhaustedEvent);
          r.events.push_back(name + " " + std::to_string(step.attempt) + " " +
                             std::to_string(step.delay.as_millis()) + " " + text);
        });
  }, asio::detached);
  io.run();
  return r;
}

// Jitter is off and the base defaults to 0, so delays are 0 unless a base is given.
RetryPolicy policy(std::uint32_t retries, std::uint64_t base_ms = 0) {
  return {Duration::from_millis(base_ms), Duration::from_millis(8000), retries, false};
}

ChainedError status_503() { return ChainedError::message("Ollama returned 503 Service Unavailable: busy"); }
ChainedError identity() { return agentic::openai_sse::identity_changed("id", 2, 1, 1); }

TEST(RetryLoop, TransientFailuresUseTheWholeBudget) {
  // Four retries mean five attempts, four Retrying events, and sleeps doubling from 500 to 4000
  // ms, all under the 8000 ms cap.
  LoopRun r = run(policy(4, 500), {std::unexpected(status_503())});
  EXPECT_EQ(r.attempts, 5);
  ASSERT_FALSE(r.result);
  EXPECT_EQ(r.result.error().text(), "Ollama returned 503 Service Unavailable: busy");
  ASSERT_EQ(r.events.size(), 4u);
  EXPECT_EQ(r.events[0], "retrying inference request 1 500 Ollama returned 503 Service Unavailable: busy");
  // The first 34 characters run through the delay and its trailing space, leaving the error text
  // unchecked.
  EXPECT_EQ(r.events[3].substr(0, 34), "retrying inference request 4 4000 ");
  EXPECT_EQ(r.sleeps, (std::vector<std::uint64_t>{500, 1000, 2000, 4000}));
}

TEST(RetryLoop, SuccessEndsTheLoop) {
  // The second entry is the value 7, so the loop returns after one retry.
  LoopRun r = run(policy(4), {std::unexpected(status_503()), 7});
  EXPECT_EQ(r.attempts, 2);
  EXPECT_EQ(r.result.value(), 7);
}

TEST(RetryLoop, FatalAndOverflowAreNotRetried) {
  // The 404 text is the fatal case and the context-length text the overflow case despite its 503;
  // neither retries nor emits.
  EXPECT_EQ(run(policy(4), {std::unexpected(ChainedError::message("Ollama returned 404 Not Found: x"))}).attempts, 1);
  LoopRun r = run(policy(4), {std::unexpected(ChainedError::message(
                              "vLLM returned 503 Service Unavailable: This model's maximum context length is 5"))});
  EXPECT_EQ(r.attempts, 1);
  EXPECT_TRUE(r.events.empty());
}

TEST(RetryLoop, IdentityChangeIsRetriedOncePerCompletion) {
  // Every attempt changes identity: the first is retried, and the second ends the loop with an
  // exhausted event for attempt 2 with delay 0.
  LoopRun twice = run(policy(4), {std::unexpected(identity())});
  EXPECT_EQ(twice.attempts, 2);
  ASSERT_EQ(twice.events.size(), 2u);
  EXPECT_TRUE(twice.events[1].starts_with("stream identity recovery exhausted 2 0 "));
  LoopRun none = run(policy(0), {std::unexpected(identity())});
  EXPECT_EQ(none.attempts, 1);
  ASSERT_EQ(none.events.size(), 1u);
  EXPECT_TRUE(none.events[0].starts_with("stream identity recovery exhausted 1 "));
  // The identity retry counts against the budget: at most three transient retries follow it.
  LoopRun mixed = run(policy(4), {std::unexpected(identity()), std::unexpected(status_503())});
  EXPECT_EQ(mixed.attempts, 5);
}

}  // namespace
}  // namespace dorv_core::retry
