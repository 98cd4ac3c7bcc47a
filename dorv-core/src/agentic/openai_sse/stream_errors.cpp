/*
 * Implements the text and debug forms of the stream error types, plus the helpers that wrap each
 * type in a ChainedError. Debug forms name the type and quote the text with error::debug_quote.
 * IdentityChanged reports only the lengths of the old and new values, never the values themselves.
 */
#include "dorv-core/src/agentic/openai_sse/stream_errors.hpp"

namespace dorv_core::agentic::openai_sse {

std::string Unsupported::debug() const {
  return fmt::format("Unsupported({})", error::debug_quote(text_));
}

std::string ProviderError::debug() const {
  return fmt::format("ProviderError({})", error::debug_quote(text_));
}

// For field "response ID", frame 3 and lengths 4 and 6, this gives "stream changed response ID at
// data frame 3 (4-byte value became 6-byte value)".
std::string IdentityChanged::text() const {
  return fmt::format("stream changed {} at data frame {} ({}-byte value became {}-byte value)",
                     field, frame, old_len, new_len);
}

// The doubled braces print literal braces around the field list.
std::string IdentityChanged::debug() const {
  return fmt::format("IdentityChanged {{ field: {}, frame: {}, old_len: {}, new_len: {} }}",
                     error::debug_quote(field), frame, old_len, new_len);
}

std::string JsonError::debug() const {
  return fmt::format("Error({}, line: {}, column: {})", error::debug_quote(error.message),
                     error.line, error.column);
}

ChainedError unsupported(std::string text) {
  return ChainedError::make<Unsupported>(std::move(text));
}
ChainedError make_provider_error(std::string text) {
  return ChainedError::make<ProviderError>(std::move(text));
}
ChainedError identity_changed(std::string field, std::uint64_t frame, std::uint64_t old_len,
                              std::uint64_t new_len) {
  return ChainedError::make<IdentityChanged>(std::move(field), frame, old_len, new_len);
}
ChainedError stream_cut() { return ChainedError::make<StreamCut>(); }
ChainedError wrap_json_error(json::Error e) { return ChainedError::make<JsonError>(std::move(e)); }
ChainedError error_tool_calls_not_array() {
  return unsupported("streamed tool calls are not an array");
}
ChainedError error_no_delta_object() { return unsupported("streamed choice has no delta object"); }

}  // namespace dorv_core::agentic::openai_sse
