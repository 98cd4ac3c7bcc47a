// One chat completion: the retry loop around attempts of the backend's protocol.
#include <fmt/format.h>

#include "dorv-core/src/agentic/openai_sse_response/decode_response.hpp"
#include "dorv-core/src/retry/retry_loop.hpp"
#include "dorv-inference/src/local/completion.hpp"
#include "dorv-inference/src/local/events.hpp"
#include "dorv-inference/src/local/phases.hpp"

namespace dorv_inference::local {
namespace {

namespace retry = dorv_core::retry;

// Each step the retry loop reports becomes one WARN event under the retry target. Both kinds carry
// the attempt number and the error text. A Retrying step also carries its delay in milliseconds;
// any other step is reported as the identity-exhausted event.
void emit_retry_event(const retry::RetryStep& step, const std::string& error) {
  Event e{"WARN", retry::kEventTarget, {}, {}};
  e.fields.emplace_back("attempt", std::to_string(step.attempt));
  if (step.event == retry::RetryStep::Event::Retrying) {
    e.message = retry::kRetryingEvent;
    e.fields.emplace_back("delay_ms", std::to_string(step.delay.as_millis()));
  } else {
    e.message = retry::kIdentityExhaustedEvent;
  }
  e.fields.emplace_back("error", error);
  emit(e);
}

// One try of the chat protocol. The body, path and parser all follow the backend kind: Ollama
// posts to /api/chat, everything else to /v1/chat/completions. The send deadline is one idle
// window from the moment this attempt starts, not from the first attempt.
asio::awaitable<std::expected<ChatReply, InferenceError>> attempt(runtime::Task& task, const BackendRecord& b,
                                                                  const ChatRequest& request,
                                                                  const http::ProxySettings& proxy) {
  Clock::time_point send_deadline = Clock::now() + b.idle_window;
  const bool ollama = b.kind == BackendKind::Ollama;
  http::Request req;
  req.method = "POST";
  req.url = request_url(b.endpoint, ollama ? "/api/chat" : "/v1/chat/completions");
  req.body = json::write(ollama ? ollama_request_body(b, request) : vllm_request_body(b, request));
  req.headers.emplace_back("Content-Type", "application/json");
  if (b.api_key) req.headers.emplace_back("Authorization", "Bearer " + *b.api_key);
  req.proxy = proxy;
  Parser parser;
  if (ollama) {
    parser = [](std::string_view body) { return parse_ollama_stream(body); };
  } else {
    // The usage counts handed to the decoder are local to this lambda and dropped with it; the
    // reply is built from the decoded value alone.
    parser = [](std::string_view body) -> std::expected<json::Value, InferenceError> {
      dorv_core::agentic::openai_sse::UsageCounts usage;
      return dorv_core::agentic::openai_sse_response::decode_response(body, usage);
    };
  }
  auto value = co_await post_and_read(task, *b.client, std::move(req), send_deadline, b.idle_window,
                                      ollama ? "Ollama" : "vLLM", parser);
  // A failed exchange goes back to the retry loop unchanged, with its chain intact.
  if (!value) co_return std::unexpected(std::move(value.error()));
  co_return ollama ? ollama_reply(b, *value) : vllm_reply(b, *value);
}

}  // namespace

// Backend, request and proxy are taken by value, so the lambdas that capture them by reference
// stay valid across every attempt and sleep while this coroutine is suspended. The sleep is capped
// at 31,536,000,000 ms (365 days), so a delay of 10^13 ms waits one year.
asio::awaitable<std::expected<ChatReply, InferenceError>> complete(runtime::Task& task, Backend backend,
                                                                   ChatRequest request, http::ProxySettings proxy) {
  co_return co_await retry::retry_loop<ChatReply>(
      backend->retry, [&]() { return attempt(task, *backend, request, proxy); },
      [&](retry::Duration d) {
        // A delay from an overridden policy may be absurdly long; a year stands for forever.
        auto ms = std::min<std::uint64_t>(d.as_millis(), 365ull * 24 * 3600 * 1000);
        return task.sleep_until(Clock::now() + std::chrono::milliseconds(ms));
      },
      &emit_retry_event);
}

}  // namespace dorv_inference::local
