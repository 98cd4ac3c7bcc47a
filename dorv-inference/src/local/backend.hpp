// dorv_inference::local — the local inference backends: an Ollama server (`LocalOllamaBackend`)
// or an OpenAI-compatible chat-completions server (`LocalVllmBackend`).
//
// Both kinds are one immutable record, shared by reference counting between the Python object,
// registry entries and running requests: the endpoint and model exactly as given, an optional
// bearer key (never for Ollama; an empty key counts as none), the idle window of 120 seconds from
// which every deadline is derived, the retry policy (4 retries, 500 ms base, 8 s cap, jitter, then
// the environment overrides read at construction) and an HTTP client of its own.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dorv-core/src/retry/retry_policy.hpp"
#include "dorv-inference/src/http/client.hpp"
#include "dorv-inference/src/http/request.hpp"

namespace dorv_inference::local {

enum class BackendKind { Ollama, Vllm };

inline constexpr std::chrono::seconds kIdleWindow{120};

struct BackendRecord {
  BackendKind kind;
  std::string endpoint;
  std::string model;
  std::optional<std::string> api_key;
  std::chrono::milliseconds idle_window;
  dorv_core::retry::RetryPolicy retry;
  std::shared_ptr<http::HttpClient> client;

  // "ollama-local" or "vllm-local".
  std::string_view name() const;
  // Whether the endpoint's host is local, private or owned (see endpoint_locality).
  bool is_private_endpoint() const;
};

using Backend = std::shared_ptr<const BackendRecord>;

Backend make_ollama_backend(std::string endpoint, std::string model);
Backend make_vllm_backend(std::string endpoint, std::string model, std::optional<std::string> api_key);

// The retry policy every backend starts from, before the environment overrides.
dorv_core::retry::RetryPolicy default_retry_policy();

// The endpoint with every trailing "/" removed, then `path`.
std::string request_url(std::string_view endpoint, std::string_view path);

// The idle window of backends built from now on (tests shorten it); 0 restores 120 seconds.
void set_idle_window_for_tests(std::chrono::milliseconds window);

}  // namespace dorv_inference::local
