// Model listing: GET {endpoint}/v1/models, all of it within one idle window.
#include <fmt/format.h>

#include "dorv-inference/src/local/completion.hpp"
#include "dorv-inference/src/local/phases.hpp"

namespace dorv_inference::local {
namespace {

// Marks that the deadline passed before the body ended.
struct TimedOut {};

// The whole body of `exchange`, its failure, or the deadline.
asio::awaitable<std::variant<std::string, http::Failure, TimedOut>> read_all(runtime::Task& task, http::Exchange& exchange,
                                                                             Clock::time_point deadline) {
  // Chunks are appended until the end of the body. A transport failure is returned as it is, so
  // the caller can still report a non-2xx status first. Any other step means the deadline passed.
  ExchangeSource source(task, exchange);
  std::string body;
  while (true) {
    BodyStep step = co_await source.next(deadline);
    if (auto* bytes = std::get_if<std::string>(&step))
      body += *bytes;
    else if (std::holds_alternative<http::BodyEnd>(step))
      co_return body;
    else if (auto* f = std::get_if<http::Failure>(&step))
      co_return std::move(*f);
    else
      co_return TimedOut{};
  }
}

}  // namespace

// A single deadline, one idle window from the start, covers both the head and the whole body. The
// status is checked before a body failure, so a non-2xx whose body failed still reports the
// status, with empty text.
asio::awaitable<std::expected<std::vector<ModelInfo>, InferenceError>> list_models(runtime::Task& task,
                                                                                   Backend backend,
                                                                                   http::ProxySettings proxy) {
  // Both timeout paths, waiting for the head and reading the body, return this same error.
  const auto elapsed = [] { return std::unexpected(message_error("local inference request failed: deadline elapsed")); };
  Clock::time_point deadline = Clock::now() + backend->idle_window;
  http::Request req;
  req.method = "GET";
  req.url = request_url(backend->endpoint, "/v1/models");
  if (backend->api_key) req.headers.emplace_back("Authorization", "Bearer " + *backend->api_key);
  req.proxy = std::move(proxy);
  // The callback holds only a weak reference, so notifying never outlives the task.
  auto started = backend->client->start(std::move(req), [w = task.weak_from_this()] {
    if (auto t = w.lock()) t->notify();
  });
  if (!started) co_return std::unexpected(message_error(fmt::format("vLLM list_models request failed: {}", started.error())));
  http::Exchange& exchange = **started;
  http::Head head;
  while (true) {
    auto polled = exchange.poll_head();
    if (auto* h = std::get_if<http::Head>(&polled)) {
      head = *h;
      break;
    }
    if (auto* f = std::get_if<http::Failure>(&polled))
      co_return std::unexpected(message_error(fmt::format("vLLM list_models request failed: {}", f->text)));
    // A wake before the deadline loops back to poll again. At the deadline, a head still pending
    // ends the call as elapsed.
    runtime::Wake w = co_await task.wait_until(deadline);
    if (w == runtime::Wake::DeadlineReached &&
        std::holds_alternative<http::HeadPending>(exchange.poll_head()))
      co_return elapsed();
  }
  auto body = co_await read_all(task, exchange, deadline);
  if (std::holds_alternative<TimedOut>(body)) co_return elapsed();
  if (head.status < 200 || head.status > 299) {
    std::string text;
    // An error body is decoded by its Content-Type's charset; if the body read failed, the text
    // stays empty.
    if (auto* bytes = std::get_if<std::string>(&body)) text = decode_text(*bytes, head.content_type);
    co_return std::unexpected(
        message_error(fmt::format("vLLM list_models returned {}: {}", format_status(head.status), text)));
  }
  // A body failure is reported only after the status proved 2xx.
  if (auto* f = std::get_if<http::Failure>(&body)) co_return std::unexpected(message_error(f->text));
  auto doc = json::parse(std::get<std::string>(body));
  if (!doc) co_return std::unexpected(message_error("error decoding response body: " + doc.error().text()));
  const json::Value* data = doc->find("data");
  if (data == nullptr || !data->is_array())
    co_return std::unexpected(message_error("vLLM list_models response missing 'data' array"));
  std::vector<ModelInfo> models;
  // Elements without a string id are skipped: data [{"id":"a"},{"id":1},{}] yields the single
  // model a.
  for (const json::Value& element : *data->as_array())
    if (const json::Value* id = element.find("id"); id != nullptr && id->is_string()) models.push_back({*id->as_string()});
  co_return models;
}

}  // namespace dorv_inference::local
