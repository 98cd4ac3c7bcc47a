/*
 * Exercises decode_response through small builders of event-stream frames. It covers the assembly
 * of a stream into one chat completion, the pass-through and error reports of JSON documents, and
 * the end-of-stream checks with their exact messages. It also covers how tool calls are
 * normalised, and bodies that are cut, corrupted or random. Most checks compare the compact JSON
 * text or the error text that decode produces, so key order and message wording are part of what
 * is tested.
 */
#include "dorv-core/src/agentic/openai_sse_response/decode_response.hpp"

#include <gtest/gtest.h>

#include <random>

namespace dorv_core::agentic::openai_sse_response {
namespace {

using openai_sse::ProviderError;
using openai_sse::StreamCut;

// One SSE event: a data line, then the blank line that ends the event.
std::string sse_data(std::string_view frame) { return "data: " + std::string(frame) + "\n\n"; }
// One stream chunk with id r1 and model m, holding a single choice 0 whose delta contains
// `members` verbatim; a non-empty `finish` adds a finish_reason member after the delta.
std::string delta(std::string_view members, std::string_view finish = "") {
  std::string choice = "{\"index\":0,\"delta\":{" + std::string(members) + "}";
  if (!finish.empty()) choice += ",\"finish_reason\":\"" + std::string(finish) + "\"";
  return sse_data("{\"id\":\"r1\",\"model\":\"m\",\"choices\":[" + choice + "}]}");
}
// The terminator the end checks require; a body without it fails as a cut stream.
const std::string kDone = "data: [DONE]\n\n";

// The result as text: the compact JSON, or "error: " and the error's text.
std::string decode(std::string_view body, UsageCounts* usage = nullptr) {
  // decode_response takes usage by reference, so a local receives it when the caller passes none.
  UsageCounts local;
  auto r = decode_response(body, usage ? *usage : local);
  return r ? json::write(*r) : "error: " + r.error().text();
}

// Content pieces join in order ("Hel" + "lo"), reasoning_content sits beside content, the
// usage-only chunk with an empty choices array adds only usage, and id and model come from the
// chunks.
TEST(DecodeResponse, AssemblesAStream) {
  std::string body = delta("\"role\":\"assistant\"") + delta("\"content\":\"Hel\"") +
                     delta("\"reasoning_content\":\"think\",\"content\":\"lo\"") +
                     delta("", "stop") +
                     sse_data("{\"id\":\"r1\",\"choices\":[],\"usage\":{\"prompt_tokens\":3,\"completion_tokens\":2,\"total_tokens\":5}}") +
                     kDone;
  UsageCounts usage;
  EXPECT_EQ(decode(body, &usage),
            R"({"choices":[{"finish_reason":"stop","index":0,"message":{"content":"Hello","reasoning_content":"think","role":"assistant"}}],"id":"r1","model":"m","usage":{"completion_tokens":2,"prompt_tokens":3,"total_tokens":5}})");
  // From the expectations here and in EndChecks, the second and third members take prompt_tokens
  // and completion_tokens (3 and 2 here); total_tokens is not among them, and the first member is
  // 1 in both cases shown.
  EXPECT_EQ(usage, (UsageCounts{1, 3, 2}));
  // The last line needs no line feed.
  EXPECT_EQ(decode(body.substr(0, body.size() - 2)), decode(body));
  // Reasoning only: the content is the empty string.
  EXPECT_EQ(decode(delta("\"reasoning\":\"r\"", "stop") + kDone),
            R"({"choices":[{"finish_reason":"stop","index":0,"message":{"content":"","reasoning_content":"r","role":"assistant"}}],"id":"r1","model":"m"})");
  // No id or model in the stream: none in the object.
  EXPECT_EQ(decode(sse_data(R"({"choices":[{"delta":{"content":"x"},"finish_reason":"stop"}]})") + kDone),
            R"({"choices":[{"finish_reason":"stop","index":0,"message":{"content":"x","role":"assistant"}}]})");
}

// A body that starts with { or [ after white space skips the event-stream rules: it is written
// back compactly, and usage keeps its prior value.
TEST(DecodeResponse, JsonDocuments) {
  UsageCounts usage{1, 7, 8};
  EXPECT_EQ(decode(" \n[1, 2]", &usage), "[1,2]");
  EXPECT_EQ(usage, (UsageCounts{1, 7, 8}));  // untouched on this path
  EXPECT_EQ(decode(R"({"choices": [], "id": "x"})"), R"({"choices":[],"id":"x"})");
  // An error member with a code is reported as "returned <code>:" and the error object's compact
  // text; without a code the text says "stream error" and the chain's kind is ProviderError.
  EXPECT_EQ(decode(R"({"error":{"code":503,"message":"down"}})"),
            R"(error: OpenAI stream returned 503: {"code":503,"message":"down"})");
  // The error report is expected even though an invalid byte follows the document; with no error
  // member, a trailing bad byte gives the invalid UTF-8 message, and a bad byte inside a string
  // gives the JSON reader's own message.
  EXPECT_EQ(decode("{\"error\":\"x\"}\xff"), "error: OpenAI stream error: \"x\"");
  UsageCounts untouched;
  auto provider = decode_response(R"({"error":{"message":"no such model"},"object":"x"})", untouched);
  ASSERT_FALSE(provider);
  EXPECT_TRUE(provider.error().is<ProviderError>());
  EXPECT_EQ(provider.error().text(), R"(OpenAI stream error: {"message":"no such model"})");
  EXPECT_EQ(decode("{\"a\":\"\xff\"}"), "error: EOF while parsing a string at line 1 column 6");
  EXPECT_EQ(decode("{\"a\":1}\xe2\x82"), "error: OpenAI response has invalid UTF-8");
  // Unicode white space before the document is skipped to choose the path, but the JSON reader
  // refuses it.
  std::string nbsp = decode("\u00a0{}");
  // rfind at position 0 tests for the prefix, so only the fact of an error is fixed, not its text.
  EXPECT_EQ(nbsp.rfind("error: ", 0), 0u);
  UsageCounts kept{1, 2, 3};
  // A truncated document fails with a chain that contains a JsonError.
  auto r = decode_response("{", kept);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find<openai_sse::JsonError>(), nullptr);
}

// Each body must decode to exactly the given error. Where a body breaks several rules, the
// expectation fixes which one wins: an error frame beats a later good chunk that lacks [DONE], and
// a frame without a choices array beats the cut that follows it.
TEST(DecodeResponse, EndChecks) {
  // A complete chunk with finish_reason stop but no [DONE], so on its own it is a cut stream.
  const std::string ok = delta("\"content\":\"x\"", "stop");
  // A tool-call chunk with no finish reason, to be paired with a finish that does or does not
  // match.
  const std::string call = delta(R"("tool_calls":[{"index":0,"id":"c0","function":{"name":"f","arguments":"{}"}}])");
  struct Case {
    std::string body;
    std::string expected;
  } cases[] = {
      {"", "error: OpenAI stream ended before [DONE]"},
      {" \n\t ", "error: OpenAI stream ended before [DONE]"},
      {ok, "error: OpenAI stream ended before [DONE]"},
      {ok + "data: {\"choi", "error: OpenAI stream ended before [DONE]"},
      {ok + "data: {\"choices\":{}}\n" + "data: {\"x\":", "error: stream chunk has no choices array"},
      {"data: {\"choices\":{}}\n" + kDone, "error: stream chunk has no choices array"},
      {"data: {\"error\":{\"code\":\"429\"}}\n" + ok, "error: OpenAI stream returned 429: {\"code\":\"429\"}"},
      {ok + "data: {bad}\n" + kDone, "error: OpenAI stream has a malformed data frame"},
      {sse_data("{\"choices\":[]}") + kDone, "error: OpenAI stream contained no choice"},
      {delta("\"content\":\"x\"") + kDone, "error: OpenAI stream has no finish reason"},
      {call + delta("", "stop") + kDone, "error: streamed tool batch did not finish with tool_calls"},
      {ok + kDone + "data: [DONE]\n", "error: OpenAI stream sent data after [DONE]"},
      {delta("", "tool_calls") + kDone, "error: stream finished tool_calls without any calls"},
      {delta(R"("tool_calls":[{"index":0},{"index":2}])", "tool_calls") + kDone,
       "error: streamed tool call indices have a gap"},
      {delta(R"("tool_calls":[{"index":1}])", "tool_calls") + kDone,
       "error: streamed tool call indices have a gap"},
      {ok + kDone + "\xf0\x9f", "error: OpenAI stream has invalid UTF-8"},
      {ok + "\xff" + kDone, "error: OpenAI stream has invalid UTF-8"},
      {ok + "data: {\"cho\xff" + kDone, "error: OpenAI stream has a malformed data frame"},
      {ok + "data: {\"choices\":[]}\n\xff", "error: OpenAI stream has invalid UTF-8"},
      {ok + "data: [DONE]\xe2\x82", "error: OpenAI stream has invalid UTF-8"},
      {ok + "\xe2\x82", "error: OpenAI stream ended before [DONE]"},
      {ok + "data: {\"choices\":{}}\xe2\x82", "error: OpenAI stream ended before [DONE]"},
  };
  // Streaming the body after a failure names the case that broke.
  for (const Case& c : cases) EXPECT_EQ(decode(c.body), c.expected) << c.body;

  UsageCounts usage;
  // A usage-only chunk without [DONE]: the result is the cut error, yet usage must still be filled
  // with the 1 and 2 from the frame.
  EXPECT_EQ(decode(sse_data(R"({"choices":[],"usage":{"prompt_tokens":1,"completion_tokens":2}})"), &usage),
            "error: OpenAI stream ended before [DONE]");
  EXPECT_EQ(usage, (UsageCounts{1, 1, 2}));  // written on error too
  // The cut error can also be told apart by its kind, not only by its text.
  auto cut = decode_response(ok, usage);
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().is<StreamCut>());
}

// Tool calls come back with type function added. Arguments that parse as an object are rewritten
// compactly with sorted keys, and blank arguments become {}. Unparseable text and array text such
// as [1] are kept as sent. The name is trimmed unless nothing would remain, and a length finish
// still yields the calls.
TEST(DecodeResponse, ToolCalls) {
  // Builds one chunk with a single call at index 0 that has the given name, arguments and finish
  // reason, followed by [DONE].
  auto calls = [](std::string_view name, std::string_view arguments, std::string_view finish = "tool_calls") {
    json::Object function{{"name", std::string(name)}, {"arguments", std::string(arguments)}};
    json::Object call{{"index", 0}, {"id", "call_1"}, {"function", std::move(function)}};
    std::string members = "\"tool_calls\":" + json::write(json::Array{json::Value(std::move(call))});
    return delta(members, finish) + kDone;
  };
  // Returns the compact tool_calls of the first choice's message, or the error text; it assumes a
  // successful result has that shape.
  auto function_of = [](const std::string& body) {
    UsageCounts u;
    auto r = decode_response(body, u);
    if (!r) return "error: " + r.error().text();
    const json::Value& msg = *r->find("choices")->as_array()->front().find("message");
    (void)0;
    return json::write(*msg.find("tool_calls"));
  };
  EXPECT_EQ(function_of(calls(" get ", " { \"b\": [1, 2], \"a\": {\"z\":1,\"y\":null} } ")),
            R"([{"function":{"arguments":"{\"a\":{\"y\":null,\"z\":1},\"b\":[1,2]}","name":"get"},"id":"call_1","type":"function"}])");
  EXPECT_EQ(function_of(calls("get", "  ")),
            R"([{"function":{"arguments":"{}","name":"get"},"id":"call_1","type":"function"}])");
  EXPECT_EQ(function_of(calls("get", "{\"a\": ")),
            R"([{"function":{"arguments":"{\"a\": ","name":"get"},"id":"call_1","type":"function"}])");
  EXPECT_EQ(function_of(calls("  ", "{\"b\":1, \"a\":2}")),
            R"([{"function":{"arguments":"{\"b\":1, \"a\":2}","name":"  "},"id":"call_1","type":"function"}])");
  EXPECT_EQ(function_of(calls("get", "[1]")),
            R"([{"function":{"arguments":"[1]","name":"get"},"id":"call_1","type":"function"}])");
  EXPECT_EQ(function_of(calls("get", "{}", "length")),
            R"([{"function":{"arguments":"{}","name":"get"},"id":"call_1","type":"function"}])");
  // Without an id the object has none.
  EXPECT_EQ(function_of(delta(R"("tool_calls":[{"index":0,"function":{"name":"f"}}])", "tool_calls") + kDone),
            R"([{"function":{"arguments":"{}","name":"f"},"type":"function"}])");
}

// A stream cut at every offset decodes to the same object or fails with exactly the cut error; with
// invalid UTF-8 at every offset it fails with one stream error; it never crashes and never hangs.
TEST(DecodeResponse, EveryCutAndEveryBadByte) {
  // The body mixes multi-byte characters, a tool call whose arguments arrive in two chunks, and a
  // usage chunk, so cuts land inside characters, inside JSON frames and between events.
  const std::string body =
      delta("\"role\":\"assistant\",\"content\":\"日本\"") +
      delta(R"("tool_calls":[{"index":0,"id":"c","function":{"name":"f","arguments":"{\"q\":"}}])") +
      delta(R"("tool_calls":[{"index":0,"function":{"arguments":"1}"}}])", "tool_calls") +
      sse_data(R"({"choices":[],"usage":{"prompt_tokens":1,"completion_tokens":2}})") + kDone;
  // The uncut body must decode to an object, or the comparisons below would test nothing.
  const std::string whole = decode(body);
  ASSERT_EQ(whole.rfind("{", 0), 0u) << whole;
  // cut runs to body.size() inclusive, so the whole body is also tried. Prefixes that still end in
  // [DONE] decode to the whole result, because the last line needs no line feed; every shorter
  // prefix must give the cut error, also when it splits a character.
  for (std::size_t cut = 0; cut <= body.size(); ++cut) {
    std::string r = decode(body.substr(0, cut));
    if (r != whole) {
      EXPECT_EQ(r, "error: OpenAI stream ended before [DONE]") << cut;
    }
  }
  // One 0xFF byte is inserted at each offset, both ends included; wherever it lands, the result
  // must be one of the two stream errors, never an object or another message.
  for (std::size_t at = 0; at <= body.size(); ++at) {
    std::string broken = body.substr(0, at) + "\xff" + body.substr(at);
    std::string r = decode(broken);
    EXPECT_TRUE(r == "error: OpenAI stream has invalid UTF-8" ||
                r == "error: OpenAI stream has a malformed data frame")
        << at << ": " << r;
  }
}

// Random bodies assembled from good and bad lines never crash the decoder.
TEST(DecodeResponse, RandomLineSoup) {
  // Fragments include good chunks, conflicting finishes, tool calls with an index gap, an error
  // frame, a second id, [DONE], a truncated frame, an event line, blank and comment lines, CR line
  // ends and a non-ASCII content chunk.
  const std::vector<std::string> lines = {
      delta("\"content\":\"a\""), delta("", "stop"), delta("", "tool_calls"),
      delta(R"("tool_calls":[{"index":0,"function":{"name":"f","arguments":"{"}}])"),
      delta(R"("tool_calls":[{"index":1,"id":"x"}])"), sse_data("{\"error\":{\"code\":\"503\"}}"),
      sse_data("{\"id\":\"other\",\"choices\":[]}"), sse_data("[DONE]"), sse_data("{"), "event: error\n",
      "\n", "data:\n", ": c\n", "data: {\"choices\":[{\"delta\":{}}]}\r\r\n", "\xf0\x9f\x98",
      "data: {\"choices\":[{\"delta\":{\"content\":\"\xc3\xa9\"}}]}\n"};
  // A fixed seed makes every run see the same 3000 bodies.
  std::mt19937_64 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string body;
    // From zero to eight fragments, so the empty body is among the cases.
    int n = std::uniform_int_distribution<int>(0, 8)(rng);
    for (int i = 0; i < n; ++i) body += lines[rng() % lines.size()];
    // Half of the bodies are also cut at a random length, which can split a line or a character.
    if (rng() % 2) body.resize(std::uniform_int_distribution<std::size_t>(0, body.size())(rng));
    std::string r = decode(body);
    // Success gives JSON text and failure carries the error prefix, so an empty result cannot come
    // from a normal return.
    ASSERT_FALSE(r.empty());
  }
}

}  // namespace
}  // namespace dorv_core::agentic::openai_sse_response
