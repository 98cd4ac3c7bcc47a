// Ollama endpoint discovery: OLLAMA_HOST, then the built-in candidates, each probed with
// GET {candidate}/api/tags under a total timeout of 500 ms, one after another.
#include <fmt/format.h>

#include "dorv-inference/src/local/completion.hpp"
#include "dorv-inference/src/local/events.hpp"

namespace dorv_inference::local {
namespace {

// This is the client's per-exchange timeout. The stall guard in probe_endpoint is derived from it
// as 4 × 500 = 2000 ms.
constexpr std::chrono::milliseconds kProbeTimeout{500};

// Any failure, or a status outside 2xx, answers false; the body is never read.
asio::awaitable<bool> probe_endpoint(runtime::Task& task, http::HttpClient& probe, const std::string& candidate,
                                     const http::ProxySettings& proxy) {
  http::Request req;
  req.method = "GET";
  req.url = request_url(candidate, "/api/tags");
  req.proxy = proxy;
  // The callback holds only a weak reference, so it neither keeps a finished task alive nor wakes
  // one that is gone.
  auto started = probe.start(std::move(req), [w = task.weak_from_this()] {
    if (auto t = w.lock()) t->notify();
  });
  if (!started) co_return false;
  // The client's own timeout ends every exchange; the extra margin only guards against a stall.
  runtime::Clock::time_point guard = runtime::Clock::now() + 4 * kProbeTimeout;
  // Any head settles the probe by its status alone, and a failure settles it as false. A wake
  // before the guard loops back to poll again. At the guard, a head still pending gives false.
  while (true) {
    auto head = (*started)->poll_head();
    if (auto* h = std::get_if<http::Head>(&head)) co_return h->status >= 200 && h->status <= 299;
    if (std::holds_alternative<http::Failure>(head)) co_return false;
    runtime::Wake w = co_await task.wait_until(guard);
    if (w == runtime::Wake::DeadlineReached &&
        std::holds_alternative<http::HeadPending>((*started)->poll_head()))
      co_return false;
  }
}

void chosen(std::string_view message, const std::string& endpoint) {
  emit(Event{"INFO", "dorv_inference::local", message, {{"endpoint", endpoint}}});
}

// The first reachable candidate, if any.
asio::awaitable<std::optional<std::string>> first_reachable(runtime::Task& task, const std::vector<std::string>& candidates,
                                                            const http::ProxySettings& proxy) {
  // One client with the 500 ms timeout serves every candidate. Candidates are probed strictly in
  // order, the first 2xx wins, and later ones are never contacted.
  auto probe = std::make_shared<http::HttpClient>(http::ClientSettings{kProbeTimeout});
  for (const std::string& c : candidates) {
    bool reachable = co_await probe_endpoint(task, *probe, c, proxy);
    if (reachable) co_return c;
  }
  co_return std::nullopt;
}

}  // namespace

// All five entries are probed in turn when none answers, and the failure messages count them.
std::vector<std::string> default_endpoints() {
  return {"http://ollama.dorv.svc.cluster.local:11434", "http://dorv-inference.local:11434",
          "http://dorv-inference.local:11434", "http://dorv-inference.local:11434", "http://127.0.0.1:11434"};
}

// A set OLLAMA_HOST is used as given, even when it is not a URL, and nothing is contacted. In that
// branch the default candidates built above go unused.
asio::awaitable<std::expected<Backend, InferenceError>> discover(runtime::Task& task, std::string model,
                                                                 std::optional<std::string> ollama_host,
                                                                 http::ProxySettings proxy) {
  std::vector<std::string> candidates = default_endpoints();
  if (ollama_host) {
    chosen("Ollama endpoint chosen via OLLAMA_HOST (verbatim, not probed)", *ollama_host);
    co_return make_ollama_backend(std::move(*ollama_host), std::move(model));
  }
  auto found = co_await first_reachable(task, candidates, proxy);
  // With OLLAMA_HOST unset, the message reads "tried 5 candidates".
  if (!found)
    co_return std::unexpected(
        message_error(fmt::format("no reachable Ollama endpoint found (tried {} candidates)", candidates.size())));
  chosen("Ollama endpoint chosen by discovery probe", *found);
  co_return make_ollama_backend(std::move(*found), std::move(model));
}

// Unlike discover, a set OLLAMA_HOST is probed like any other candidate and goes first, so six
// candidates are tried when it is set.
asio::awaitable<std::expected<Backend, InferenceError>> discover_strict(runtime::Task& task, std::string model,
                                                                        std::optional<std::string> ollama_host,
                                                                        http::ProxySettings proxy) {
  std::vector<std::string> candidates;
  if (ollama_host) candidates.push_back(std::move(*ollama_host));
  for (std::string& c : default_endpoints()) candidates.push_back(std::move(c));
  auto found = co_await first_reachable(task, candidates, proxy);
  if (!found)
    co_return std::unexpected(message_error(fmt::format(
        "discover_strict: no reachable Ollama endpoint (tried {} candidates)", candidates.size())));
  chosen("Ollama endpoint chosen (strict)", *found);
  co_return make_ollama_backend(std::move(*found), std::move(model));
}

}  // namespace dorv_inference::local
