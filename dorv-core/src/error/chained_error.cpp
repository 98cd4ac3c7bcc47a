/*
 * Quotes texts for error diagnostics by delegating to the platform's debug quoter.
 */
#include "dorv-core/src/error/chained_error.hpp"

#include <fmt/format.h>

#include "platform/text/debug_quote.hpp"

namespace dorv_core::error {

std::string debug_quote(std::string_view text) { return text::debug_quoted(text); }

std::string MessageError::debug() const { return debug_quote(message_); }

}  // namespace dorv_core::error
