/*
 * Gives the observed provider error its quoted debug text, and tests whether a chain holds any
 * server-reported error.
 */
#include "dorv-inference/src/local/errors.hpp"

#include "dorv-core/src/retry/classify.hpp"

namespace dorv_inference::local {

std::string ObservedProviderError::debug() const {
  return "ObservedProviderError(" + dorv_core::error::debug_quote(text_) + ")";
}

bool is_provider_error(const InferenceError& error) {
  return dorv_core::retry::chain_has_provider_error(error) || error.find<ObservedProviderError>() != nullptr;
}

}  // namespace dorv_inference::local
