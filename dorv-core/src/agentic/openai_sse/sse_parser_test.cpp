/*
 * Unit tests for SseParser that mostly feed a whole body through a small helper, then compare the
 * public fields and the text of the first recorded error. They cover [DONE] lines, line ends and
 * ignored fields, and each chunk shape check together with the kind of error it records. They also
 * cover stable identity and finish reason, joining tool calls from fragments, provider errors and
 * text extraction. Two more tests check that any cutting of a body into pieces ends in the same
 * state as one feed, and that a long line fed in small pieces takes roughly linear time.
 */
#include "dorv-core/src/agentic/openai_sse/sse_parser.hpp"

#include <gtest/gtest.h>

#include <random>

#include "dorv-core/src/testing/cpu_time.hpp"

namespace dorv_core::agentic::openai_sse {
namespace {

// Feeds the body in one call and never handles what is left in line_buffer, so an unterminated
// tail stays buffered and unparsed, as it does in decode_stream before its separate last-line
// step.
SseParser parse(std::string_view body) {
  SseParser p;
  p.feed(body);
  return p;
}

std::string stream_error(const SseParser& p) {
  return p.first_stream_error ? p.first_stream_error->text() : "<none>";
}

// The field name is matched case-sensitively, while spaces around the payload are allowed. "DATA:"
// is an unknown field and is ignored without error. A lowercase [done] is reported as a malformed
// frame and is not counted, and so is an empty data line.
TEST(SseParser, DoneLines) {
  EXPECT_TRUE(parse("data:[DONE]\n").done);
  EXPECT_TRUE(parse("data:   [DONE]  \n").done);
  EXPECT_FALSE(parse("DATA: [DONE]\n").done);
  EXPECT_EQ(stream_error(parse("DATA: [DONE]\n")), "<none>");
  SseParser lower = parse("data: [done]\n");
  EXPECT_FALSE(lower.done);
  EXPECT_EQ(stream_error(lower), "OpenAI stream has a malformed data frame");
  EXPECT_EQ(lower.frames, 0u);
  EXPECT_EQ(stream_error(parse("data:\n")), "OpenAI stream has a malformed data frame");
  // A second [DONE] line is itself treated as data after [DONE].
  SseParser twice = parse("data: [DONE]\ndata: [DONE]\n");
  EXPECT_EQ(stream_error(twice), "OpenAI stream sent data after [DONE]");
  // A data line after [DONE] still goes through the checks and counts.
  SseParser after = parse("data: [DONE]\ndata: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n");
  EXPECT_EQ(stream_error(after), "OpenAI stream sent data after [DONE]");
  EXPECT_EQ(after.frames, 1u);
  EXPECT_EQ(after.content, "x");
  EXPECT_TRUE(after.choice_seen);
}

TEST(SseParser, LineEnds) {
  // A carriage return alone does not end a line.
  SseParser cr = parse("data: {\"choices\":[]}\rdata: {\"choices\":[]}\n");
  // Because the lone carriage return does not split them, the two frames run together into one
  // malformed payload.
  EXPECT_EQ(stream_error(cr), "OpenAI stream has a malformed data frame");
  // Extra carriage returns before the newline are tolerated: this line is accepted as one frame
  // with an empty choices array.
  SseParser crs = parse("data: {\"choices\":[]}\r\r\n");
  EXPECT_EQ(stream_error(crs), "<none>");
  EXPECT_EQ(crs.frames, 1u);
  // Comments, ids and retry lines are ignored; a data field never continues on the next line.
  SseParser other = parse(": hi\nid: 4\nretry: 10\nfoo\n");
  EXPECT_EQ(other.frames, 0u);
  EXPECT_EQ(stream_error(other), "<none>");
  // The first line is complete and counted. The unterminated second line is kept verbatim in
  // line_buffer, waiting for more input.
  SseParser partial = parse("data: {\"choices\":[]}\ndata: {\"cho");
  EXPECT_EQ(partial.frames, 1u);
  EXPECT_EQ(partial.line_buffer, "data: {\"cho");
}

// Each frame breaks one rule. The loop checks the error text, that the error is Unsupported
// exactly when the flag says so and a plain message error otherwise, that no choice counts as
// seen, and that the failing frame still counts. The rows with -0 and 0.0 show that the index must
// be written as the integer 0.
TEST(SseParser, ChunkChecks) {
  struct Case {
    const char* frame;
    const char* text;
    bool unsupported;
  } cases[] = {
      {R"({"id":""})", "stream has invalid response ID", true},
      {R"({"id":5,"choices":[]})", "stream has invalid response ID", true},
      {R"({"model":[],"choices":[]})", "stream has invalid response model", true},
      {R"({"usage":3,"choices":[]})", "invalid stream usage object", true},
      {R"({"id":"a"})", "stream chunk has no choices array", true},
      {R"({"choices":{}})", "stream chunk has no choices array", true},
      {R"({"choices":[{},{}]})", "multiple streamed choices are unsupported", true},
      {R"({"choices":[{"index":1,"delta":{}}]})", "streamed choice index is not zero", true},
      {R"({"choices":[{"index":-0,"delta":{}}]})", "streamed choice index is not zero", true},
      {R"({"choices":[{"index":0.0,"delta":{}}]})", "streamed choice index is not zero", true},
      {R"({"choices":[{"index":0}]})", "streamed choice has no delta object", true},
      {R"({"choices":[{"delta":[]}]})", "streamed choice has no delta object", true},
      {R"({"choices":[{"delta":{"content":1}}]})", "streamed text delta has an invalid shape", true},
      {R"({"choices":[{"delta":{"reasoning":{}}}]})", "streamed text delta has an invalid shape", true},
      {R"({"choices":[{"delta":{"role":"user"}}]})", "streamed choice has a non-assistant role", true},
      {R"({"choices":[{"delta":{"tool_calls":{}}}]})", "streamed tool calls are not an array", true},
      {R"({"choices":[{"delta":{"tool_calls":[{}]}}]})", "streamed tool call has no integer index", false},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":"0"}]}}]})", "streamed tool call has no integer index", false},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":3}]}}]})", "stream has invalid tool-call ID", false},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"type":"fn"}]}}]})", "streamed tool call is not a function", true},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":"f"}]}}]})", "streamed tool function is not an object", true},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"name":1}}]}}]})", "streamed function fragment is not a string", true},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":false}}]}}]})", "streamed function fragment is not a string", true},
      {R"({"choices":[{"delta":{},"finish_reason":""}]})", "stream has invalid finish reason", true},
      {R"({"choices":[{"delta":{},"finish_reason":7}]})", "stream has invalid finish reason", true},
  };
  for (const Case& c : cases) {
    SseParser p = parse(std::string("data: ") + c.frame + "\n");
    ASSERT_TRUE(p.first_stream_error) << c.frame;
    EXPECT_EQ(p.first_stream_error->text(), c.text) << c.frame;
    // In this table only the tool-call index and id problems give message errors; every other
    // shape problem gives Unsupported.
    EXPECT_EQ(p.first_stream_error->is<Unsupported>(), c.unsupported) << c.frame;
    EXPECT_EQ(p.first_stream_error->is<error::MessageError>(), !c.unsupported) << c.frame;
    // Some of these frames do carry a choice, yet a frame that fails its checks leaves choice_seen
    // false.
    EXPECT_FALSE(p.choice_seen) << c.frame;
    EXPECT_EQ(p.frames, 1u);
  }
}

TEST(SseParser, IdentityAndFinish) {
  SseParser p = parse(
      "data: {\"id\":\"abcd\",\"choices\":[]}\n"
      "data: {\"id\":\"abcd\",\"choices\":[]}\n"
      "data: {\"id\":\"abcdef\",\"choices\":[]}\n");
  // Frames 1 and 2 agree on "abcd"; frame 3 sends "abcdef". The error is an IdentityChanged at
  // frame 3 with the byte lengths 4 and 6.
  ASSERT_TRUE(p.first_stream_error);
  auto* changed = p.first_stream_error->find<IdentityChanged>();
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->frame, 3u);
  EXPECT_EQ(changed->old_len, 4u);
  EXPECT_EQ(changed->new_len, 6u);
  EXPECT_EQ(p.first_stream_error->text(),
            "stream changed response ID at data frame 3 (4-byte value became 6-byte value)");

  // After the finish reason is set, a later chunk whose delta is empty is accepted. The next case
  // shows that any content, even an empty string, counts as changing the choice.
  SseParser finish = parse(
      "data: {\"choices\":[{\"delta\":{\"content\":\"hi\"},\"finish_reason\":\"stop\"}]}\n"
      "data: {\"choices\":[{\"delta\":{}}]}\n");
  EXPECT_EQ(stream_error(finish), "<none>");
  EXPECT_EQ(finish.finish_reason, "stop");
  SseParser late = parse(
      "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"\"}}]}\n");
  EXPECT_EQ(stream_error(late), "stream changed a choice after its finish reason");
  // A second finish reason that differs from the first is reported as a change.
  SseParser other = parse(
      "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n"
      "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"length\"}]}\n");
  EXPECT_EQ(stream_error(other), "stream changed finish reason");

  // A usage-only chunk keeps its identity and usage without a choice.
  SseParser usage = parse("data: {\"id\":\"x\",\"model\":\"m\",\"choices\":[],\"usage\":{\"prompt_tokens\":4294967297,\"completion_tokens\":1}}\n");
  EXPECT_EQ(usage.frames, 1u);
  EXPECT_FALSE(usage.choice_seen);
  EXPECT_EQ(usage.response_id, "x");
  EXPECT_EQ(usage.response_model, "m");
  EXPECT_TRUE(usage.usage);
  // prompt_tokens 4294967297 is 2^32 + 1, and the expected count of 1 matches that value taken
  // modulo 2^32.
  EXPECT_EQ(usage.usage_counts, (UsageCounts{1, 1, 1}));
}

// Fragments are keyed by index, so index 1 arriving first still gets its own accumulator. Name and
// argument pieces are appended in arrival order: "{\"a\":" followed by " 1}" gives "{\"a\": 1}".
// An empty id before any id is accepted and leaves the id unset, so the later "a" fills it.
TEST(SseParser, ToolCallFragments) {
  SseParser p = parse(
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":1,\"id\":\"b\",\"function\":{\"name\":\"two\"}}]}}]}\n"
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"\",\"function\":{\"name\":\"one\",\"arguments\":\"{\\\"a\\\":\"}}]}}]}\n"
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"a\",\"type\":\"function\",\"function\":{\"arguments\":\" 1}\"}}]}}]}\n");
  EXPECT_EQ(stream_error(p), "<none>");
  ASSERT_EQ(p.tool_calls.size(), 2u);
  EXPECT_EQ(p.tool_calls[0].name, "one");
  EXPECT_EQ(p.tool_calls[0].arguments, "{\"a\": 1}");
  EXPECT_EQ(p.tool_calls[0].id, "a");
  EXPECT_EQ(p.tool_calls[1].id, "b");

  // Once an id is set, both an empty id and a different id are reported as a change.
  SseParser changed = parse(
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"a\"}]}}]}\n"
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"\"}]}}]}\n");
  EXPECT_EQ(stream_error(changed), "stream changed tool-call ID");
  SseParser other = parse(
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"a\"}]}}]}\n"
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"b\"}]}}]}\n");
  EXPECT_EQ(stream_error(other), "stream changed tool-call ID");
  // The accumulator made for a failing element stays.
  SseParser kept = parse("data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":3,\"type\":1}]}}]}\n");
  EXPECT_EQ(kept.tool_calls.count(3), 1u);
}

// In these cases the "returned N" form appears only for an integer code or a digit string with an
// optional plus sign. Floats, negative numbers and other strings fall back to "stream error" with
// the payload written out, keys in sorted order. Under an "event: error" field, any data payload
// is a provider error, even a well-formed chunk or an array, and no stream error is recorded.
TEST(SseParser, ErrorFrames) {
  struct Case {
    const char* body;
    const char* text;
  } cases[] = {
      {"data: {\"error\":{\"message\":\"busy\",\"code\":\"503\"}}\n",
       "OpenAI stream returned 503: {\"code\":\"503\",\"message\":\"busy\"}"},
      {"data: {\"error\":{\"message\":\"busy\",\"code\":\"+503\"}}\n",
       "OpenAI stream returned 503: {\"code\":\"+503\",\"message\":\"busy\"}"},
      {"data: {\"error\":{\"message\":\"busy\",\"code\":42}}\n",
       "OpenAI stream error: {\"code\":42,\"message\":\"busy\"}"},
      {"data: {\"error\":{\"message\":\"busy\",\"code\":\"5a3\"}}\n",
       "OpenAI stream error: {\"code\":\"5a3\",\"message\":\"busy\"}"},
      {"data: {\"error\":{\"code\":599.0}}\n", "OpenAI stream error: {\"code\":599.0}"},
      {"data: {\"error\":{\"code\":-500}}\n", "OpenAI stream error: {\"code\":-500}"},
      {"data: {\"error\":\"boom\"}\n", "OpenAI stream error: \"boom\""},
      {"data: {\"type\":\"error\",\"code\":429,\"msg\":\"slow\"}\n",
       "OpenAI stream returned 429: {\"code\":429,\"msg\":\"slow\",\"type\":\"error\"}"},
      {"data: {\"object\":\"error\"}\n", "OpenAI stream error: {\"object\":\"error\"}"},
      {"event: error\ndata: {\"choices\":[]}\n", "OpenAI stream error: {\"choices\":[]}"},
      {"event:  error \ndata: [1]\n", "OpenAI stream error: [1]"},
  };
  for (const Case& c : cases) {
    SseParser p = parse(c.body);
    ASSERT_TRUE(p.first_provider_error) << c.body;
    EXPECT_EQ(p.first_provider_error->text(), c.text);
    EXPECT_TRUE(p.first_provider_error->is<ProviderError>());
    EXPECT_EQ(stream_error(p), "<none>") << c.body;
  }
  // The event name lasts until the next empty line; the first provider error stays.
  SseParser p = parse(
      "event: error\ndata: {\"a\":1}\n\ndata: {\"choices\":{}}\ndata: {\"error\":2}\n");
  // After the blank line, {"choices":{}} is checked as an ordinary chunk and its error is
  // recorded. The later {"error":2} does not replace the first provider error.
  EXPECT_EQ(p.first_provider_error->text(), "OpenAI stream error: {\"a\":1}");
  EXPECT_EQ(stream_error(p), "stream chunk has no choices array");
  // An array is not an error payload, and neither is an object whose error is null and whose type
  // is some other string.
  EXPECT_FALSE(is_error_payload(json::Value(json::Array{})));
  EXPECT_FALSE(is_error_payload(*json::parse(R"({"error":null,"type":"x"})")));
}

TEST(SseParser, TextExtraction) {
  SseParser p = parse(
      "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"r1\",\"reasoning\":\"r2\",\"content\":\"c1\"}}]}\n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"c2\",\"role\":\"bad\"}}]}\n"
      "data: {\"error\":1,\"choices\":[{\"delta\":{\"content\":\"c3\"}}],\"usage\":{\"prompt_tokens\":5,\"completion_tokens\":6}}\n");
  // Text from both reasoning_content and reasoning is joined into reasoning.
  EXPECT_EQ(p.reasoning, "r1r2");
  EXPECT_EQ(p.content, "c1c2c3");  // failing and error frames contribute their text too
  EXPECT_EQ(p.usage_counts, (UsageCounts{1, 5, 6}));
  // The bad role in the second frame is the first stream error. Its content, and the content and
  // usage of the frame with an error key, are still taken.
  EXPECT_EQ(stream_error(p), "streamed choice has a non-assistant role");
}

// Fields that decoding reads, as one comparable text.
std::string snapshot(const SseParser& p) {
  // The '|' separators give each field its own slot in the text. Response id, model, usage and
  // event name are not part of the snapshot.
  std::string s = p.content + "|" + p.reasoning + "|" + std::to_string(p.frames) + "|" +
                  (p.done ? "done" : "open") + "|" + stream_error(p) + "|" +
                  (p.first_provider_error ? p.first_provider_error->text() : "") + "|" +
                  p.finish_reason.value_or("-") + "|" + p.line_buffer + "|" +
                  (p.choice_seen ? "seen" : "");
  for (const auto& [i, t] : p.tool_calls) s += std::to_string(i) + t.name + t.arguments + t.id.value_or("-");
  return s;
}

// The body mixes CRLF and bare LF line ends, an event field, a keep-alive comment, multi-byte
// text, tool-call fragments, a trailing [DONE] and an unterminated last line, so cuts can land
// inside any of them.
TEST(SseParser, AnyChunkingGivesTheSameState) {
  const std::string body =
      "event: x\r\n"
      "data: {\"id\":\"i\",\"model\":\"m\",\"choices\":[{\"delta\":{\"role\":\"assistant\",\"content\":\"h\\u00e9\"}}]}\r\n"
      "\n: keep-alive\n"
      "data: {\"choices\":[{\"delta\":{\"reasoning\":\"日本\",\"tool_calls\":[{\"index\":0,\"id\":\"c\",\"function\":{\"name\":\"f\",\"arguments\":\"{\\\"k\\\"\"}}]}}]}\n"
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":{\"arguments\":\":2}\"}}]},\"finish_reason\":\"tool_calls\"}]}\n"
      "data: {\"choices\":[]}\r\r\n"
      "data: [DONE]\n"
      "data: tail";
  const std::string whole = snapshot(parse(body));
  // A fixed seed makes a failing round reproducible.
  std::mt19937_64 rng(20261212);
  for (int round = 0; round < 500; ++round) {
    SseParser p;
    std::size_t i = 0;
    while (i < body.size()) {
      // A length of 0 is allowed, so empty feeds are exercised too.
      std::size_t n = std::uniform_int_distribution<std::size_t>(0, 24)(rng);
      p.feed(std::string_view(body).substr(i, n));
      i += n;
    }
    ASSERT_EQ(snapshot(p), whole) << "round " << round;
  }
}

}  // namespace
}  // namespace dorv_core::agentic::openai_sse

namespace dorv_core::agentic::openai_sse {
namespace {

// A long line fed a few bytes at a time is scanned once, not once per piece.
TEST(SseParser, LongLineInSmallPiecesIsLinear) {
  // Builds one line holding n content bytes, feeds it 7 bytes at a time and times the whole run
  // with least_cpu_seconds.
  auto seconds = [](std::size_t n) {
    std::string line = "data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(n, 'x') + "\"}}]}\n";
    return dorv_core::testing::least_cpu_seconds([&] {
      SseParser p;
      for (std::size_t i = 0; i < line.size(); i += 7) p.feed(std::string_view(line).substr(i, 7));
      EXPECT_EQ(p.content.size(), n);
    });
  };
  // Ten times the input may take up to 30 times as long, plus 0.05 seconds of slack. Rescanning
  // the buffered line on every piece would grow with the square, about 100 times.
  double small = seconds(200'000), large = seconds(2'000'000);
  EXPECT_LT(large, small * 30 + 0.05);
}

}  // namespace
}  // namespace dorv_core::agentic::openai_sse
