// The read loop against a scripted body and clock, the status check and parse, and the texts of
// the read phase.
#include "dorv-inference/src/local/phases.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <deque>

#include "dorv-core/src/agentic/openai_sse/stream_errors.hpp"

namespace dorv_inference::local {
namespace {

using namespace std::chrono_literals;

// A clock that moves only when the script says so.
struct ScriptedClock {
  // The clock starts well past the time_point origin, and the tests only compare differences from
  // t.
  Clock::time_point t = Clock::time_point() + 1000h;
};

// Each step: how long the source waits (on the scripted clock) and what it then yields. A wait
// that would pass the deadline ends at the deadline with ChunkTimedOut.
struct ScriptedSource {
  ScriptedClock& clock;
  std::deque<std::pair<Clock::duration, BodyStep>> steps;
  // Each entry is deadline minus the scripted now, which is the chunk window collect_body granted
  // for that call.
  std::vector<Clock::duration> waits;  // the time each call was allowed to wait
  asio::awaitable<BodyStep> next(Clock::time_point deadline) {
    waits.push_back(deadline - clock.t);
    // An exhausted script reads as the end of the body, so a script without BodyEnd still finishes
    // cleanly.
    if (steps.empty()) co_return http::BodyEnd{};
    auto [delay, step] = steps.front();
    // A step slower than the deadline stays queued, and the clock jumps to the deadline. A delay
    // exactly equal to the remaining time still delivers.
    if (clock.t + delay > deadline) {
      clock.t = deadline;
      co_return ChunkTimedOut{};
    }
    clock.t += delay;
    steps.pop_front();
    co_return step;
  }
};

// The source never waits on real I/O, so io.run() returns once the spawned coroutine finishes, and
// out has been filled by then.
CollectedBody run(ScriptedSource& source, ScriptedClock& clock, Millis idle, Clock::time_point total) {
  asio::io_context io;
  CollectedBody out;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    out = co_await collect_body(source, [&] { return clock.t; }, idle, total);
  }, asio::detached);
  io.run();
  return out;
}

TEST(ReadLoop, TrickledBodyEndsAtTheTotalDeadline) {
  ScriptedClock clock;
  ScriptedSource source{clock, {}, {}};
  // Each chunk takes exactly one 1000ms window, which still arrives in time. After five chunks the
  // clock sits at the 5000ms total, so the sixth iteration finds no time left and stops with the
  // total-deadline text.
  for (int i = 0; i < 10; ++i) source.steps.emplace_back(1000ms, std::string("x"));
  CollectedBody c = run(source, clock, 1000ms, clock.t + 5000ms);
  EXPECT_EQ(c.body, "xxxxx");
  ASSERT_TRUE(c.read_error);
  EXPECT_EQ(c.read_error->text(),
            "total read deadline elapsed (each chunk arrived within the 1s idle window, but the stream never finished)");
}

TEST(ReadLoop, TheLastWaitIsCutToTheRemainingTime) {
  ScriptedClock clock;
  // Trace: window 1000 (min of 1000 and 2000) delivers a at +800. Window min(1000, 1200) delivers
  // b at +1600. Window min(1000, 400) = 400 is too short for c's 900, so the result is
  // ChunkTimedOut and then deadline_elapsed.
  ScriptedSource source{clock, {{800ms, std::string("a")}, {800ms, std::string("b")}, {900ms, std::string("c")}}, {}};
  CollectedBody c = run(source, clock, 1000ms, clock.t + 2000ms);
  EXPECT_EQ(c.body, "ab");
  ASSERT_TRUE(c.read_error);
  EXPECT_EQ(c.read_error->text(), "deadline has elapsed");
  EXPECT_NE(c.read_error->find<DeadlineElapsed>(), nullptr);
  ASSERT_EQ(source.waits.size(), 3u);
  EXPECT_EQ(source.waits[0], 1000ms);
  EXPECT_EQ(source.waits[2], 400ms);
}

TEST(ReadLoop, EndAndClientFailure) {
  ScriptedClock clock;
  ScriptedSource ends{clock, {{0ms, std::string("ab")}, {0ms, http::BodyEnd{}}}, {}};
  CollectedBody c = run(ends, clock, 1000ms, clock.t + 5000ms);
  EXPECT_EQ(c.body, "ab");
  EXPECT_FALSE(c.read_error);
  // A client failure's text becomes the read error unchanged, and the bytes read before it are
  // kept.
  ScriptedSource fails{clock, {{0ms, std::string("ab")}, {0ms, http::Failure{"connection reset"}}}, {}};
  c = run(fails, clock, 1000ms, clock.t + 5000ms);
  EXPECT_EQ(c.read_error->text(), "connection reset");
}

TEST(ReadPhase, StatusCheckAndParseTexts) {
  Parser ok = [](std::string_view) -> std::expected<json::Value, InferenceError> { return json::Value(1); };
  Parser provider = [](std::string_view) -> std::expected<json::Value, InferenceError> {
    return std::unexpected(observed_provider_error("Ollama response error: boom"));
  };
  Parser plain = [](std::string_view) -> std::expected<json::Value, InferenceError> {
    return std::unexpected(message_error("Ollama stream ended before done"));
  };
  // The body ends in an invalid UTF-8 byte and carries a read failure, which exercises both the
  // lossy decoding and the appended failure text.
  auto cut = [] { return CollectedBody{"ab\xff", deadline_elapsed()}; };
  // Expected outcomes: 503 and 500 report the status, and 500 with cut also shows the replaced
  // byte and the read failure. 299 is still a success, so the read failure replaces ok's value.
  // plain loses to the read failure, provider keeps its text, and 599 has no phrase.
  struct Case {
    long status;
    CollectedBody body;
    const Parser* parser;
    const char* text;
  } cases[] = {
      {503, {"busy", std::nullopt}, &ok, "Ollama returned 503 Service Unavailable: busy"},
      {500, cut(), &ok, "Ollama returned 500 Internal Server Error: ab\xEF\xBF\xBD; response body read failure: deadline has elapsed"},
      {299, cut(), &ok, "Ollama request failed reading response: deadline has elapsed"},
      {200, cut(), &plain, "Ollama request failed reading response: deadline has elapsed"},
      {200, cut(), &provider, "Ollama response: Ollama response error: boom; response body read failure: deadline has elapsed"},
      {200, {"", std::nullopt}, &plain, "Ollama stream ended before done"},
      {599, {"", std::nullopt}, &ok, "Ollama returned 599 <unknown status code>: "},
  };
  for (Case& c : cases) {
    auto r = finish_read("Ollama", c.status, std::move(c.body), *c.parser);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().text(), c.text);
  }
  // The wrapped provider error must still be findable as ObservedProviderError and classify as a
  // provider error.
  auto provided = finish_read("Ollama", 200, cut(), provider);
  EXPECT_NE(provided.error().find<ObservedProviderError>(), nullptr);
  EXPECT_TRUE(is_provider_error(provided.error()));
  EXPECT_TRUE(is_provider_error(dorv_core::agentic::openai_sse::make_provider_error("x")));
  // 204 falls within 2xx, so an empty body goes to the parser and succeeds.
  EXPECT_TRUE(finish_read("Ollama", 204, {"", std::nullopt}, ok).has_value());
}

TEST(ReadPhase, WindowsAreWrittenAsDurations) {
  EXPECT_EQ(format_window(120000ms), "120s");
  EXPECT_EQ(format_window(1000ms), "1s");
  EXPECT_EQ(format_window(1500ms), "1.5s");
  EXPECT_EQ(format_window(250ms), "250ms");
}

}  // namespace
}  // namespace dorv_inference::local
