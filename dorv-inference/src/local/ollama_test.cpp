// The Ollama stream checker: one row per fixed text, and the joined reply.
#include <gtest/gtest.h>

#include "dorv-inference/src/local/completion.hpp"
#include "dorv-inference/src/local/events.hpp"
#include "dorv-inference/src/runtime/run_task.hpp"

#include <future>

namespace dorv_inference::local {
namespace {

// Each body must fail with exactly this text. Only rows starting "Ollama response error" may count
// as provider errors.
TEST(OllamaStream, EveryFixedText) {
  struct Case {
    std::string body;
    const char* text;
  } cases[] = {
      {"{\"done\":true}\n\xff", "invalid Ollama stream UTF-8: invalid utf-8 sequence of 1 bytes from index 14"},
      {"{\"done\":false}\n\n  \r\n{oops\n", "invalid Ollama stream record 4: key must be a string at line 1 column 2"},
      {"{\"done\":true}\n{\"done\":true}", "Ollama stream continued after its terminal frame"},
      {"{\"done\":true}\nnot json", "invalid Ollama stream record 2: expected ident at line 1 column 2"},
      {"[1]", "Ollama stream frame is not an object"},
      {"{\"error\":{\"code\":5},\"done\":true}", "Ollama response error: {\"code\":5}"},
      {"{\"error\":\"model not found\"}", "Ollama response error: model not found"},
      {"{\"message\":3,\"done\":true}", "Ollama stream message is not an object"},
      {"{\"message\":{\"content\":1},\"done\":true}", "Ollama stream content is not a string"},
      {"{\"done\":\"true\"}", "Ollama stream frame has no boolean done marker"},
      {"{\"error\":null}", "Ollama stream frame has no boolean done marker"},
      {"{\"done\":false}\n", "Ollama stream ended before done"},
      {" \n\t\n", "Ollama stream ended before done"},
      {"", "Ollama stream ended before done"},
      {"{\"message\":null,\"done\":false}\n{\"message\":null,\"done\":true}", "Ollama stream message is not an object"},
  };
  for (const Case& c : cases) {
    auto r = parse_ollama_stream(c.body);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().text(), c.text);
    EXPECT_EQ(is_provider_error(r.error()), std::string_view(c.text).starts_with("Ollama response error")) << c.text;
  }
}

// CRLF line ends and blank lines between frames are tolerated. The frame's own model "other" is
// ignored in favour of the backend's. The eval count 4294967298 is 2^32 + 2, so it truncates to 2.
TEST(OllamaStream, FramesJoinIntoOneReply) {
  auto frame = parse_ollama_stream(
      "{\"message\":{\"content\":\"Hel\"},\"done\":false,\"model\":\"other\"}\r\n\r\n"
      "{\"message\":{\"content\":\"lo <think>x</think>\"},\"done\":false}\n"
      "{\"done\":true,\"prompt_eval_count\":5,\"eval_count\":4294967298}\n");
  ASSERT_TRUE(frame.has_value()) << frame.error().text();
  EXPECT_EQ(json::write(*frame->find("message")), "{\"content\":\"Hello <think>x</think>\"}");
  BackendRecord b{BackendKind::Ollama, "http://h", "m", std::nullopt, kIdleWindow, default_retry_policy(), nullptr};
  ChatReply reply = ollama_reply(b, *frame);
  EXPECT_EQ(reply.content, "Hello");
  EXPECT_EQ(reply.model_id, "m");
  ASSERT_TRUE(reply.usage);
  EXPECT_EQ(reply.usage->prompt_tokens, 5u);
  EXPECT_EQ(reply.usage->completion_tokens, 2u);
  // A negative eval_count is not unsigned, so the reply carries no usage.
  auto partial = parse_ollama_stream("{\"done\":true,\"prompt_eval_count\":5,\"eval_count\":-1}");
  EXPECT_FALSE(ollama_reply(b, *partial).usage);
}

TEST(RequestBodies, MembersInKeyOrder) {
  BackendRecord b{BackendKind::Ollama, "http://h", "m", std::nullopt, kIdleWindow, default_retry_policy(), nullptr};
  ChatRequest r{{{"user", "hi"}}, std::nullopt};
  EXPECT_EQ(json::write(ollama_request_body(b, r)),
            "{\"messages\":[{\"content\":\"hi\",\"role\":\"user\"}],\"model\":\"m\",\"options\":null,\"stream\":true}");
  EXPECT_EQ(json::write(vllm_request_body(b, r)),
            "{\"messages\":[{\"content\":\"hi\",\"role\":\"user\"}],\"model\":\"m\",\"stream\":true,"
            "\"stream_options\":{\"include_usage\":true}}");
  r.max_tokens = 256;
  EXPECT_EQ(json::write(ollama_request_body(b, r)),
            "{\"messages\":[{\"content\":\"hi\",\"role\":\"user\"}],\"model\":\"m\",\"options\":{\"num_predict\":256},"
            "\"stream\":true}");
  EXPECT_TRUE(json::write(vllm_request_body(b, r)).starts_with("{\"max_tokens\":256,"));
  EXPECT_EQ(request_url("http://h:1///", "/api/chat"), "http://h:1/api/chat");
}

// An empty key becomes no key, while a blank key of spaces is kept. A loopback URL counts as
// private; a non-URL does not.
TEST(Backends, RecordsAsConstructed) {
  Backend v = make_vllm_backend("http://127.0.0.1:11434/", "m", std::string());
  EXPECT_FALSE(v->api_key);
  EXPECT_EQ(make_vllm_backend("e", "m", std::string("  "))->api_key, "  ");
  EXPECT_EQ(v->name(), "vllm-local");
  EXPECT_EQ(v->idle_window, std::chrono::milliseconds(kIdleWindow));
  EXPECT_EQ(v->retry, default_retry_policy().with_env_overrides());
  EXPECT_TRUE(v->is_private_endpoint());
  EXPECT_FALSE(make_ollama_backend("not a url", "m")->is_private_endpoint());
  EXPECT_EQ(make_ollama_backend("e", "m")->name(), "ollama-local");
}

TEST(ChatRecords, ContentEscaping) {
  EXPECT_EQ(escape_content("it's\n\xC3\xA9\t\"\\\x7f\x01 ~"), "it\\'s\\n\\u{e9}\\t\\\"\\\\\\u{7f}\\u{1} ~");
}

// The cases cover a Latin-1 byte, a quoted charset, a byte-order mark beating the charset, a
// surrogate pair, and an invalid UTF-8 byte becoming U+FFFD.
TEST(ErrorBodies, DecodedByMarkThenCharset) {
  using namespace std::string_view_literals;
  EXPECT_EQ(decode_text("caf\xe9", "text/plain; charset=ISO-8859-1"), "caf\xC3\xA9");
  EXPECT_EQ(decode_text("\x80", "text/plain; charset=\"latin1\""), "\xE2\x82\xAC");
  EXPECT_EQ(decode_text("\xFF\xFE" "b\0o\0"sv, "text/plain; charset=latin1"), std::string("bo"));
  EXPECT_EQ(decode_text("\xFE\xFF\0b\xD8\x3D\xDE\x00"sv, ""), "b\xF0\x9F\x98\x80");
  EXPECT_EQ(decode_text("ok\xff", "application/json"), "ok\xEF\xBF\xBD");
}

}  // namespace
}  // namespace dorv_inference::local

namespace dorv_inference::local {
namespace {

std::vector<std::string> g_events;
// Records each event as its message followed by " key=value" for each field, in order.
void record(const Event& e) {
  std::string line(e.message);
  for (const auto& [k, v] : e.fields) line += " " + std::string(k) + "=" + v;
  g_events.push_back(line);
}

// The promise carries the coroutine's outcome to the test thread. The previous sink is restored
// before any assertion, so a failing check cannot leave this test's sink installed.
TEST(Discovery, OllamaHostIsTakenVerbatimWithoutAProbe) {
  g_events.clear();
  EventSink previous = set_event_sink(&record);
  std::promise<std::expected<Backend, InferenceError>> done;
  runtime::spawn<std::expected<Backend, InferenceError>>(
      [](runtime::Task& task) { return discover(task, "m", std::string(" not a url/ "), {}); },
      [&](runtime::Outcome<std::expected<Backend, InferenceError>> out) { done.set_value(std::get<0>(out.v)); });
  // Blocks until the spawned task reports its outcome.
  auto backend = done.get_future().get();
  set_event_sink(previous);
  ASSERT_TRUE(backend.has_value());
  EXPECT_EQ((*backend)->endpoint, " not a url/ ");
  EXPECT_EQ((*backend)->model, "m");
  EXPECT_EQ((*backend)->kind, BackendKind::Ollama);
  EXPECT_EQ(g_events, std::vector<std::string>{"Ollama endpoint chosen via OLLAMA_HOST (verbatim, not probed) endpoint= not a url/ "});
}

}  // namespace
}  // namespace dorv_inference::local
