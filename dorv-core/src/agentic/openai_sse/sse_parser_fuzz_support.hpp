// The check shared by the fuzz targets that feed one body to a parser whole and to another in
// pieces: whether the two parsers ended in the same state, field by field (errors by their text).
#pragma once

#include <optional>
#include <string>

#include "dorv-core/src/agentic/openai_sse/sse_parser.hpp"

namespace dorv_core::agentic::openai_sse::fuzzing {

inline bool same_state(const SseParser& a, const SseParser& b) {
  auto error_text = [](const std::optional<ChainedError>& e) { return e ? e->text() : std::string("-"); };
  if (a.tool_calls.size() != b.tool_calls.size()) return false;
  for (auto ia = a.tool_calls.begin(), ib = b.tool_calls.begin(); ia != a.tool_calls.end(); ++ia, ++ib)
    if (ia->first != ib->first || ia->second.name != ib->second.name ||
        ia->second.arguments != ib->second.arguments || ia->second.id != ib->second.id)
      return false;
  return a.line_buffer == b.line_buffer && a.content == b.content && a.reasoning == b.reasoning &&
         a.usage_counts == b.usage_counts && a.done == b.done && a.event_name == b.event_name &&
         a.response_id == b.response_id && a.response_model == b.response_model &&
         a.finish_reason == b.finish_reason && a.usage == b.usage && a.frames == b.frames &&
         error_text(a.first_stream_error) == error_text(b.first_stream_error) &&
         error_text(a.first_provider_error) == error_text(b.first_provider_error) && a.choice_seen == b.choice_seen;
}

}  // namespace dorv_core::agentic::openai_sse::fuzzing
