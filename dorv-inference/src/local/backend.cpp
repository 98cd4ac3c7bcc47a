/*
 * Builds the shared, immutable backend records. Each record gets its kind and fields, a retry
 * policy with the environment overrides, its own HTTP client, and an idle window read from a
 * process-wide atomic at construction.
 */
#include "dorv-inference/src/local/backend.hpp"

#include <atomic>

#include "dorv-core/src/config/backend/endpoint_locality.hpp"

namespace dorv_inference::local {
namespace {

// Zero means the 120-second default, and is read once for each backend built.
std::atomic<std::int64_t> g_idle_window_ms{0};

Backend make(BackendKind kind, std::string endpoint, std::string model, std::optional<std::string> key) {
  auto r = std::make_shared<BackendRecord>();
  r->kind = kind;
  r->endpoint = std::move(endpoint);
  r->model = std::move(model);
  // An empty key is dropped, so api_key is either unset or non-empty.
  if (key && !key->empty()) r->api_key = std::move(key);
  std::int64_t ms = g_idle_window_ms.load();
  // Any value that is not positive, as after a test stores 0, restores kIdleWindow.
  r->idle_window = ms > 0 ? std::chrono::milliseconds(ms) : std::chrono::milliseconds(kIdleWindow);
  r->retry = default_retry_policy().with_env_overrides();
  r->client = std::make_shared<http::HttpClient>(http::ClientSettings{});
  return r;
}

}  // namespace

std::string_view BackendRecord::name() const { return kind == BackendKind::Ollama ? "ollama-local" : "vllm-local"; }

bool BackendRecord::is_private_endpoint() const {
  return dorv_core::config::backend::endpoint_host_is_local(std::string_view(endpoint));
}

dorv_core::retry::RetryPolicy default_retry_policy() {
  using dorv_core::retry::Duration;
  // The values are 500 ms base, 8000 ms cap, 4 retries and jitter on.
  return {Duration::from_millis(500), Duration::from_millis(8000), 4, true};
}

Backend make_ollama_backend(std::string endpoint, std::string model) {
  return make(BackendKind::Ollama, std::move(endpoint), std::move(model), std::nullopt);
}

Backend make_vllm_backend(std::string endpoint, std::string model, std::optional<std::string> api_key) {
  return make(BackendKind::Vllm, std::move(endpoint), std::move(model), std::move(api_key));
}

std::string request_url(std::string_view endpoint, std::string_view path) {
  while (endpoint.ends_with('/')) endpoint.remove_suffix(1);
  return std::string(endpoint) + std::string(path);
}

// This affects only backends made afterwards, since existing records keep their window.
void set_idle_window_for_tests(std::chrono::milliseconds window) { g_idle_window_ms.store(window.count()); }

}  // namespace dorv_inference::local

// The test extension reaches this through the loaded module, which keeps its own copy of the
// library's state.
extern "C" __attribute__((visibility("default"))) void dorv_inference_set_idle_window_ms(long long ms) {
  // The exported C name lets the test extension reach this module's copy of the atomic.
  dorv_inference::local::set_idle_window_for_tests(std::chrono::milliseconds(ms));
}
