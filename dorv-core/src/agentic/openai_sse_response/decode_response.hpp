// dorv_core::agentic::openai_sse_response::decode_response — the whole body of one
// chat-completions response (HTTP status 2xx) as one chat-completion JSON object.
//
// A body whose first non-blank character is "{" or "[" is one JSON document, returned unchanged
// unless it reports an error. Any other body is an event stream: it is checked by SseParser and
// assembled into the shape of a non-streamed chat completion, with its end-of-stream rules (which
// recorded error wins, a stream cut short, tool calls tied to the finish reason). Members of the
// objects it builds are in ascending byte order of their keys. No state survives a call.
#pragma once

#include <expected>
#include <string_view>

#include "dorv-core/src/agentic/openai_sse/sse_parser.hpp"

namespace dorv_core::agentic::openai_sse_response {

using openai_sse::ChainedError;
using openai_sse::UsageCounts;

// Decodes `body`. On the event-stream path `usage` is always written, also when the result is an
// error; on the JSON-document path it is left as it was.
std::expected<json::Value, ChainedError> decode_response(std::string_view body, UsageCounts& usage);

}  // namespace dorv_core::agentic::openai_sse_response
