// The phases of one HTTP attempt of a chat completion: the send phase (the response head within
// the send deadline), the read phase (the whole body under a per-chunk deadline of one idle window
// and a total deadline) and the status check and parse of the collected body.
#pragma once

#include <fmt/format.h>

#include <asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "dorv-inference/src/http/client.hpp"
#include "dorv-inference/src/local/errors.hpp"
#include "dorv-inference/src/runtime/task.hpp"
#include "platform/json/json.hpp"

namespace dorv_inference::local {

using runtime::Clock;
using Millis = std::chrono::milliseconds;

// One step of a body: bytes, the end, the client's failure, or the chunk deadline.
struct ChunkTimedOut {};
using BodyStep = std::variant<std::string, http::BodyEnd, http::Failure, ChunkTimedOut>;

struct CollectedBody {
  std::string body;
  std::optional<InferenceError> read_error;
};

// The window as a duration is written: "120s", "1.5s", "500ms".
std::string format_window(Millis window);
// "{code} {reason phrase}" or "{code} <unknown status code>".
std::string format_status(long status);

// The read loop over any body source (`co_await source.next(deadline)` gives a BodyStep) and
// clock (`now()`), so that it can be run against a scripted body and clock.
template <class Source, class Now>
asio::awaitable<CollectedBody> collect_body(Source& source, Now now, Millis idle, Clock::time_point total_deadline) {
  CollectedBody out;
  while (true) {
    Clock::time_point t = now();
    Clock::duration remaining = total_deadline > t ? total_deadline - t : Clock::duration::zero();
    if (remaining <= Clock::duration::zero()) {
      out.read_error = message_error(fmt::format(
          "total read deadline elapsed (each chunk arrived within the {} idle window, but the stream never finished)",
          format_window(idle)));
      break;
    }
    Clock::time_point chunk_deadline = now() + std::min<Clock::duration>(idle, remaining);
    BodyStep step = co_await source.next(chunk_deadline);
    if (auto* bytes = std::get_if<std::string>(&step)) {
      out.body += *bytes;
    } else if (std::holds_alternative<http::BodyEnd>(step)) {
      break;
    } else if (auto* f = std::get_if<http::Failure>(&step)) {
      out.read_error = message_error(f->text);
      break;
    } else {
      out.read_error = deadline_elapsed();
      break;
    }
  }
  co_return out;
}

using Parser = std::function<std::expected<json::Value, InferenceError>(std::string_view body)>;

// The status check and the parse, after the body has been collected.
std::expected<json::Value, InferenceError> finish_read(std::string_view label, long status, CollectedBody collected,
                                                       const Parser& parser);

// The body of a live exchange as a source for collect_body.
class ExchangeSource {
 public:
  ExchangeSource(runtime::Task& task, http::Exchange& exchange) : task_(task), exchange_(exchange) {}
  asio::awaitable<BodyStep> next(Clock::time_point deadline);

 private:
  runtime::Task& task_;
  http::Exchange& exchange_;
};

struct Sent {
  std::unique_ptr<http::Exchange> exchange;
  http::Head head;
};

// Starts `request` on `client` and waits for the response head until `deadline`. A client
// failure is "{label} request failed: {}"; the deadline is "local inference request failed:
// deadline elapsed".
asio::awaitable<std::expected<Sent, InferenceError>> send_with_deadline(runtime::Task& task, http::HttpClient& client,
                                                                        http::Request request,
                                                                        Clock::time_point deadline,
                                                                        std::string_view label);

// The whole attempt after the send deadline has been fixed: send, read, check, parse.
asio::awaitable<std::expected<json::Value, InferenceError>> post_and_read(runtime::Task& task, http::HttpClient& client,
                                                                          http::Request request,
                                                                          Clock::time_point send_deadline,
                                                                          Millis idle, std::string_view label,
                                                                          const Parser& parser);

}  // namespace dorv_inference::local
