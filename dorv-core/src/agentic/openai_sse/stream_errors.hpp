// The error types of chat-completion decoding. Each travels as a ChainedError and is found again
// by its type anywhere in a chain (the retry classification looks for IdentityChanged and
// ProviderError). None of them has a cause of its own.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "dorv-core/src/error/chained_error.hpp"
#include "platform/json/json.hpp"

namespace dorv_core::agentic::openai_sse {

using error::ChainedError;

// A stream shape this client does not support.
class Unsupported final : public error::Error {
 public:
  explicit Unsupported(std::string text) : text_(std::move(text)) {}
  std::string text() const override { return text_; }
  std::string debug() const override;

 private:
  std::string text_;
};

// An error that the server reported inside the response.
class ProviderError final : public error::Error {
 public:
  explicit ProviderError(std::string text) : text_(std::move(text)) {}
  std::string text() const override { return text_; }
  std::string debug() const override;

 private:
  std::string text_;
};

// The server switched the response id or model in the middle of a stream.
class IdentityChanged final : public error::Error {
 public:
  IdentityChanged(std::string field, std::uint64_t frame, std::uint64_t old_len,
                  std::uint64_t new_len)
      : field(std::move(field)), frame(frame), old_len(old_len), new_len(new_len) {}
  std::string text() const override;
  std::string debug() const override;

  std::string field;
  std::uint64_t frame;
  std::uint64_t old_len;
  std::uint64_t new_len;
};

// The stream ended before its "[DONE]" line.
class StreamCut final : public error::Error {
 public:
  std::string text() const override { return "OpenAI stream ended before [DONE]"; }
  std::string debug() const override { return "StreamCut"; }
};

// The JSON reader's error, keeping its own text.
class JsonError final : public error::Error {
 public:
  explicit JsonError(json::Error e) : error(std::move(e)) {}
  std::string text() const override { return error.text(); }
  std::string debug() const override;

  json::Error error;
};

ChainedError unsupported(std::string text);
ChainedError make_provider_error(std::string text);
ChainedError identity_changed(std::string field, std::uint64_t frame, std::uint64_t old_len,
                              std::uint64_t new_len);
ChainedError stream_cut();
ChainedError wrap_json_error(json::Error e);
ChainedError error_tool_calls_not_array();
ChainedError error_no_delta_object();

// A message error from a template and its arguments; a template alone gives its fixed text.
template <class... Args>
ChainedError error_from_message(fmt::format_string<Args...> message, Args&&... args) {
  return ChainedError::message(fmt::format(message, std::forward<Args>(args)...));
}

}  // namespace dorv_core::agentic::openai_sse
