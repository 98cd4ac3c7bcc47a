// The operations of the backends that talk to a server: chat completion (Ollama or
// OpenAI-compatible, under the deadlines and the retry loop), model listing and Ollama endpoint
// discovery. Each is a coroutine on a runtime task; the proxy settings were read by the caller at
// the call. Dropping the coroutine (cancellation) abandons the request in flight.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "dorv-inference/src/local/backend.hpp"
#include "dorv-inference/src/local/chat_records.hpp"
#include "dorv-inference/src/local/errors.hpp"
#include "dorv-inference/src/runtime/task.hpp"
#include "platform/json/json.hpp"

namespace dorv_inference::local {

// The completion of the backend's kind.
asio::awaitable<std::expected<ChatReply, InferenceError>> complete(runtime::Task& task, Backend backend,
                                                                   ChatRequest request, http::ProxySettings proxy);

// Ollama: the request body, the stream checker and the reply extraction.
json::Value ollama_request_body(const BackendRecord& backend, const ChatRequest& request);
std::expected<json::Value, InferenceError> parse_ollama_stream(std::string_view body);
ChatReply ollama_reply(const BackendRecord& backend, const json::Value& terminal_frame);

// OpenAI-compatible: the request body and the reply extraction from the decoded response.
json::Value vllm_request_body(const BackendRecord& backend, const ChatRequest& request);
ChatReply vllm_reply(const BackendRecord& backend, const json::Value& decoded);

// GET {endpoint}/v1/models within one idle window.
asio::awaitable<std::expected<std::vector<ModelInfo>, InferenceError>> list_models(runtime::Task& task,
                                                                                   Backend backend,
                                                                                   http::ProxySettings proxy);

// The built-in candidate endpoints, in probing order.
std::vector<std::string> default_endpoints();

// Endpoint discovery. `ollama_host` is OLLAMA_HOST as read at the call (absent when unset or not
// Unicode).
asio::awaitable<std::expected<Backend, InferenceError>> discover(runtime::Task& task, std::string model,
                                                                 std::optional<std::string> ollama_host,
                                                                 http::ProxySettings proxy);
asio::awaitable<std::expected<Backend, InferenceError>> discover_strict(runtime::Task& task, std::string model,
                                                                        std::optional<std::string> ollama_host,
                                                                        http::ProxySettings proxy);

// The body of a non-2xx response as text: a byte-order mark decides the encoding, else the
// charset of `content_type` (UTF-8 when absent or unknown); undecodable bytes are replaced.
std::string decode_text(std::string_view body, std::string_view content_type);

}  // namespace dorv_inference::local
