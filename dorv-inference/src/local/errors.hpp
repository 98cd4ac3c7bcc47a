// The error values of the inference clients.
//
// An inference error is a chain (dorv_core::error::ChainedError): its text is the outermost
// error's text alone, causes are found by type. Besides plain messages the clients make
// `DeadlineElapsed` (a timed wait ran out) and `ObservedProviderError` (an error the server
// reported inside an Ollama stream); the core's stream errors (ProviderError, IdentityChanged,
// StreamCut, Unsupported) come from the OpenAI response decoder.
#pragma once

#include <string>

#include "dorv-core/src/error/chained_error.hpp"

namespace dorv_inference::local {

using InferenceError = dorv_core::error::ChainedError;

class DeadlineElapsed final : public dorv_core::error::Error {
 public:
  std::string text() const override { return "deadline has elapsed"; }
  std::string debug() const override { return "Elapsed(())"; }
};

class ObservedProviderError final : public dorv_core::error::Error {
 public:
  explicit ObservedProviderError(std::string text) : text_(std::move(text)) {}
  std::string text() const override { return text_; }
  std::string debug() const override;

 private:
  std::string text_;
};

inline InferenceError message_error(std::string text) { return InferenceError::message(std::move(text)); }
inline InferenceError deadline_elapsed() { return InferenceError::make<DeadlineElapsed>(); }
inline InferenceError observed_provider_error(std::string text) {
  return InferenceError::make<ObservedProviderError>(std::move(text));
}
// A message over `cause`: the cause stays findable in the chain.
inline InferenceError message_over(const InferenceError& cause, std::string text) {
  return cause.wrap<dorv_core::error::MessageError>(std::move(text));
}

// Whether the server itself reported the error: a ProviderError or an ObservedProviderError
// anywhere in the chain.
bool is_provider_error(const InferenceError& error);

}  // namespace dorv_inference::local
