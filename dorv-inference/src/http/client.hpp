// dorv_inference::http::HttpClient — HTTP/1.1 over libcurl's multi interface, driven from the
// shared runtime through curl's socket interface.
//
// Each client has its own connection pool (its own multi handle): HTTP/1.1 keep-alive with idle
// connections kept 90 s, TCP keep-alive after 15 s idle with probes every 15 s, a TCP user timeout
// of 30 s, gzip decoding, up to 10 redirects (an Authorization header is not sent to another host
// or port), proxies as the request says, the system's CA roots, and http and https only. Every
// socket is opened close-on-exec. The multi handle and its sockets are made on the first request
// and closed when the client is dropped.
//
// URLs are parsed by the WHATWG rules first: a URL that is not absolute, not http or https, or
// has no host fails before anything is sent, as does a header value holding a control character
// other than tab. The transfer of one request is serviced on the client's strand only.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dorv-inference/src/http/exchange.hpp"
#include "dorv-inference/src/http/request.hpp"

namespace dorv_inference::http {

struct ClientSettings {
  // The longest whole exchange, from its start until the response has arrived; none by default.
  std::optional<std::chrono::milliseconds> total_timeout;
};

class HttpClient {
 public:
  explicit HttpClient(ClientSettings settings) : settings_(settings) {}
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts `request`; `notify` is called (from the driver's thread) after every change of the
  // exchange's state. A request that cannot be built fails at once with the client's text.
  std::expected<std::unique_ptr<Exchange>, std::string> start(Request request, std::function<void()> notify);

 private:
  std::shared_ptr<MultiDriver> driver();

  ClientSettings settings_;
  std::mutex mutex_;
  std::shared_ptr<MultiDriver> driver_;
};

}  // namespace dorv_inference::http
