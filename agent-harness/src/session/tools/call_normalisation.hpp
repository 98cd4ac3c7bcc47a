// Tool calls in the one shape the kernel admits, and the envelope check of a batch.
//
// The normalized admission shape of a call is {"function":{"arguments":{...},"name":"..."},
// "id":"..."}: object arguments, a name that is not blank, a correlation ID (possibly empty).
// OpenAI calls, Anthropic tool_use blocks and Responses function_call items all normalise to it.
// A batch is admissible only when its calls already are in that shape, their IDs suit the tool
// wire format, and they equal, in order, the calls of the assistant turn that ends the
// transcript. Every refusal is an Integrity error; nothing here writes anything.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "agent-harness/src/harness_error.hpp"
#include "platform/json/json.hpp"

namespace agent_harness::session::tools {

// One provider tool call in the admission shape; the input is left as it is.
HarnessResult<::json::Value> normalize_tool_call(const ::json::Value& call);
// Every call in order; the first failing call ends it.
HarnessResult<std::vector<::json::Value>> normalize_tool_calls(std::span<const ::json::Value> calls);

// The batch `calls` against the recorded provider format (absent until a request was recorded)
// and the `transcript` that ends with the assistant turn carrying them.
HarnessResult<void> check_batch_envelope(const std::optional<std::string>& format, std::span<const ::json::Value> calls,
                                         std::span<const ::json::Value> transcript);

}  // namespace agent_harness::session::tools
