// dorv_core::agentic::openai_sse::SseParser — reads the server-sent event stream of a streamed
// chat-completions response: "data:" lines, each one JSON chunk, ended by "data: [DONE]".
//
// The parser never stops on bad input. Every chunk is checked against a strict shape (at most one
// choice, one response id and model for the whole stream, tool calls joined from fragments by
// index); the first stream error and the first provider error of the body are recorded and
// reading goes on. The reply is accumulated in the public fields, which the response decoder
// reads after the last line. Lines are handled as soon as they are complete and each frame is
// parsed once; feeding a long line in small pieces costs time linear in its length.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "dorv-core/src/agentic/openai_sse/stream_errors.hpp"
#include "platform/json/json.hpp"

namespace dorv_core::agentic::openai_sse {

// Token counts of a stream; `present` is 1 when counts were taken, else the counts mean nothing.
struct UsageCounts {
  std::uint32_t present = 0;
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
  bool operator==(const UsageCounts&) const = default;
};

// One tool call joined from its fragments.
struct ToolCallAccumulator {
  std::string name;
  std::string arguments;
  std::optional<std::string> id;
};

class SseParser {
 public:
  // Appends a piece of the body (UTF-8 text) and handles every line it completes.
  void feed(std::string_view chunk);
  // Handles one line given without its line end.
  void handle_line(std::string_view line);

  std::string line_buffer;
  std::string content;
  std::string reasoning;
  UsageCounts usage_counts;
  bool done = false;
  std::optional<std::string> event_name;
  std::optional<std::string> response_id;
  std::optional<std::string> response_model;
  std::optional<std::string> finish_reason;
  std::optional<json::Value> usage;
  std::map<std::uint64_t, ToolCallAccumulator> tool_calls;
  std::uint64_t frames = 0;
  std::optional<ChainedError> first_stream_error;
  std::optional<ChainedError> first_provider_error;
  bool choice_seen = false;

 private:
  void record_stream_error(ChainedError e);
  std::optional<ChainedError> check_chunk(const json::Value& frame);
  std::optional<ChainedError> check_tool_call(const json::Value& call);
  void extract_text(const json::Value& frame);
};

// Checks an identity member against its slot: null passes; a non-empty string fills the slot or
// must equal it ("stream changed {label}"); anything else is "stream has invalid {label}".
std::optional<ChainedError> check_identity(std::optional<std::string>& slot, const json::Value& value,
                                           std::string_view label);
// Whether a JSON value reports an error: an object with a non-null "error", or whose "type" or
// "object" is the string "error".
bool is_error_payload(const json::Value& value);
// The ProviderError of an error payload.
ChainedError provider_error(const json::Value& value);

}  // namespace dorv_core::agentic::openai_sse
