/*
 * Runs one HTTP attempt in three phases. send_with_deadline starts the request and polls for the
 * response head, sleeping on the task between polls. collect_body then pulls the body through
 * ExchangeSource, with a per-chunk idle window and a total deadline. finish_read turns the status,
 * the collected bytes and any read failure into a parsed value or an InferenceError. Both polling
 * loops poll once more after the deadline fires, so a head or chunk that landed at that moment
 * still wins over the timeout.
 */
#include "dorv-inference/src/local/phases.hpp"

#include "dorv-core/src/retry/classify.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_inference::local {

// Whole seconds are checked first, so 120000ms gives "120s" and 0ms gives "0s". Only values under
// a second with a fractional part use "ms", e.g. 250 gives "250ms".
std::string format_window(Millis window) {
  auto ms = window.count();
  if (ms % 1000 == 0) return fmt::format("{}s", ms / 1000);
  if (ms < 1000) return fmt::format("{}ms", ms);
  // The fraction is always three digits before stripping: 1500 gives "1.500" and then "1.5s", and
  // 1050 gives "1.05s". ms % 1000 is nonzero here, so stripping stops at a nonzero digit and never
  // reaches the dot.
  std::string s = fmt::format("{}.{:03}", ms / 1000, ms % 1000);
  while (s.ends_with('0')) s.pop_back();
  return s + "s";
}

std::string format_status(long status) {
  // Only 0 to 999 are looked up, so the cast to uint16 cannot wrap. Any other value, or a code
  // with no phrase, is written as e.g. "599 <unknown status code>".
  auto phrase = status >= 0 && status <= 999 ? dorv_core::retry::reason_phrase(static_cast<std::uint16_t>(status))
                                              : std::nullopt;
  return fmt::format("{} {}", status, phrase ? *phrase : "<unknown status code>");
}

std::expected<json::Value, InferenceError> finish_read(std::string_view label, long status, CollectedBody c,
                                                       const Parser& parser) {
  // A non-2xx status is reported without running the parser. The body is decoded lossily, so
  // invalid bytes become U+FFFD, and any read failure is appended after it.
  if (status < 200 || status > 299) {
    std::string text = text::utf8_lossy(c.body);
    if (c.read_error)
      return std::unexpected(message_error(fmt::format("{} returned {}: {}; response body read failure: {}", label,
                                                       format_status(status), text, c.read_error->text())));
    return std::unexpected(message_error(fmt::format("{} returned {}: {}", label, format_status(status), text)));
  }
  auto parsed = parser(c.body);
  // With the body read in full, the parser's result is returned unchanged, whether it is a value
  // or an error.
  if (!c.read_error) return parsed;
  // With a truncated body, only a provider error from the parser survives, wrapped with the read
  // failure appended. Every other outcome, including a successful parse, is replaced by the read
  // failure.
  if (!parsed && is_provider_error(parsed.error()))
    return std::unexpected(message_over(parsed.error(), fmt::format("{} response: {}; response body read failure: {}",
                                                                    label, parsed.error().text(),
                                                                    c.read_error->text())));
  return std::unexpected(
      message_error(fmt::format("{} request failed reading response: {}", label, c.read_error->text())));
}

// Each wake that is not the deadline, such as a notify from the client callback, simply re-polls.
// At the deadline, one last poll lets data that already arrived take precedence over
// ChunkTimedOut.
asio::awaitable<BodyStep> ExchangeSource::next(Clock::time_point deadline) {
  while (true) {
    auto polled = exchange_.poll_body();
    if (auto* bytes = std::get_if<std::string>(&polled)) co_return std::move(*bytes);
    if (std::holds_alternative<http::BodyEnd>(polled)) co_return http::BodyEnd{};
    if (auto* f = std::get_if<http::Failure>(&polled)) co_return std::move(*f);
    runtime::Wake w = co_await task_.wait_until(deadline);
    if (w == runtime::Wake::DeadlineReached) {
      auto last = exchange_.poll_body();
      if (auto* bytes = std::get_if<std::string>(&last)) co_return std::move(*bytes);
      if (std::holds_alternative<http::BodyEnd>(last)) co_return http::BodyEnd{};
      if (auto* f = std::get_if<http::Failure>(&last)) co_return std::move(*f);
      co_return ChunkTimedOut{};
    }
  }
}

asio::awaitable<std::expected<Sent, InferenceError>> send_with_deadline(runtime::Task& task, http::HttpClient& client,
                                                                        http::Request request,
                                                                        Clock::time_point deadline,
                                                                        std::string_view label) {
  // The callback holds only a weak reference, so a notify after the task is gone is dropped
  // instead of touching a dead task.
  auto started = client.start(std::move(request), [w = task.weak_from_this()] {
    if (auto t = w.lock()) t->notify();
  });
  if (!started) co_return std::unexpected(message_error(fmt::format("{} request failed: {}", label, started.error())));
  std::unique_ptr<http::Exchange> exchange = std::move(*started);
  while (true) {
    auto head = exchange->poll_head();
    if (auto* h = std::get_if<http::Head>(&head)) co_return Sent{std::move(exchange), std::move(*h)};
    if (auto* f = std::get_if<http::Failure>(&head))
      co_return std::unexpected(message_error(fmt::format("{} request failed: {}", label, f->text)));
    // Same polling pattern as ExchangeSource::next: poll, sleep until notified or the deadline,
    // and poll a final time before reporting the timeout.
    runtime::Wake w = co_await task.wait_until(deadline);
    if (w == runtime::Wake::DeadlineReached) {
      auto last = exchange->poll_head();
      if (auto* h = std::get_if<http::Head>(&last)) co_return Sent{std::move(exchange), std::move(*h)};
      if (auto* f = std::get_if<http::Failure>(&last))
        co_return std::unexpected(message_error(fmt::format("{} request failed: {}", label, f->text)));
      // This text is fixed and does not include the label, unlike the client-failure texts above.
      co_return std::unexpected(message_error("local inference request failed: deadline elapsed"));
    }
  }
}

asio::awaitable<std::expected<json::Value, InferenceError>> post_and_read(runtime::Task& task, http::HttpClient& client,
                                                                          http::Request request,
                                                                          Clock::time_point send_deadline,
                                                                          Millis idle, std::string_view label,
                                                                          const Parser& parser) {
  auto sent = co_await send_with_deadline(task, client, std::move(request), send_deadline, label);
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  // The total read budget starts once the head has arrived and is five idle windows long. For
  // example, an idle of 120s allows 600s of reading, and time spent sending does not count against
  // it.
  Clock::time_point total_deadline = Clock::now() + 5 * idle;
  // The source keeps references to the task and the exchange, so the exchange must stay alive
  // until collect_body returns.
  ExchangeSource source(task, *sent->exchange);
  // The clock is passed as a lambda so that this call uses the same template the tests drive with
  // a scripted clock.
  CollectedBody collected = co_await collect_body(source, [] { return Clock::now(); }, idle, total_deadline);
  long status = sent->head.status;
  sent->exchange.reset();  // the response is released before the body is parsed
  co_return finish_read(label, status, std::move(collected), parser);
}

}  // namespace dorv_inference::local
