// dorv_core::retry — the classification of a failed inference request.
//
// The decision reads the texts of the errors in the failure's chain: the phrases servers use for
// an overlong prompt, the clients' own "request failed", and an HTTP status found after fixed
// markers; an identity change in a stream is found by its type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dorv-core/src/error/chained_error.hpp"

namespace dorv_core::retry {

enum class RetryClass { Retryable, StreamIdentityChanged, ContextOverflow, Fatal };

RetryClass classify(const error::ChainedError& error);
// The first acceptable status after "returned ", then after "inference endpoint ", then after a
// leading "Ollama ".
std::optional<std::uint16_t> find_http_status(std::string_view text);
// Whether `text` begins with an acceptable status (three digits, the first not 0, then the end,
// ":" or a space and the code's reason phrase), and the code read.
std::pair<bool, std::uint16_t> status_code_at(std::string_view text);
// The reason phrase with which the HTTP layer writes a status, or nothing.
std::optional<std::string_view> reason_phrase(std::uint16_t code);
// The field label of the first IdentityChanged in the chain.
std::optional<std::string> identity_change_in_chain(const error::ChainedError& error);
bool chain_has_provider_error(const error::ChainedError& error);

}  // namespace dorv_core::retry
