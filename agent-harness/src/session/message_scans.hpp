// Scans over provider message lists (one JSON value per message or item), and the role rule that
// the kernel applies to a message.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <span>
#include <string_view>

#include "platform/json/json.hpp"

namespace agent_harness::session {
// The "role" member when it is a string; otherwise from a string "type": "assistant" for
// "function_call" and "reasoning", "tool" for "function_call_output", "user" for any other type;
// "user" for an object with neither and for every value that is not an object.
std::string_view message_role(const ::json::Value& message);
// The tool-call identifiers a message refers to: "tool_call_id", "call_id", the "id" of each
// "tool_calls" element, and per "content" element the "id" of a "tool_use" block or else its
// "tool_use_id"; only string members count. Ascending by bytes, no repeats.
std::set<std::string> message_call_ids(const ::json::Value& message);
// The tool-result texts a message carries: for a tool message its string "content" (or, without a
// "content" member, its string "output"); otherwise the string "content" of every "tool_result"
// element of a "content" array, in order.
std::vector<std::string_view> tool_result_texts(const ::json::Value& message);

// The index of the first message whose role is neither "system" nor "developer"; none when all are.
std::optional<std::size_t> count_leading_system(std::span<const ::json::Value> messages);
}  // namespace agent_harness::session

namespace agent_harness::session::tools {
// From the end, the last object whose "role" is the string "user" or whose "type" is the string
// "function_call_output"; none when there is no such message.
std::optional<std::size_t> find_last_object(std::span<const ::json::Value> messages);
}  // namespace agent_harness::session::tools

namespace agent_harness::render {
// Whether some message is an object with a "content" member that is neither a string nor null.
bool has_structured_content(std::span<const ::json::Value> messages);
}  // namespace agent_harness::render
