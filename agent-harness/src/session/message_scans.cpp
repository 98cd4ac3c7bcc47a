/*
 * Reads provider messages as JSON without validating them. Members of the wrong type are treated
 * as absent, and values that are not objects default to the user role. The kernel's role rule
 * lives in message_role, and tool_result_texts and count_leading_system both build on it.
 */
#include "agent-harness/src/session/message_scans.hpp"

namespace agent_harness::session {

namespace {
// Returns null both when the key is missing and when its value is not a string, so callers treat
// the two cases alike.
const std::string* string_member(const ::json::Value& value, std::string_view key) {
  const ::json::Value* member = value.find(key);
  return member != nullptr ? member->as_string() : nullptr;
}
}  // namespace

std::string_view message_role(const ::json::Value& message) {
  if (!message.is_object()) return "user";
  // A role that is not a string, such as 7, is ignored and classification falls through to "type".
  if (const std::string* role = string_member(message, "role")) return *role;
  if (const std::string* type = string_member(message, "type")) {
    if (*type == "function_call" || *type == "reasoning") return "assistant";
    if (*type == "function_call_output") return "tool";
  }
  return "user";
}

std::set<std::string> message_call_ids(const ::json::Value& message) {
  std::set<std::string> ids;
  if (!message.is_object()) return ids;
  // A message can carry both keys, and both ids are collected. The set removes repeats.
  for (const char* key : {"tool_call_id", "call_id"})
    if (const std::string* id = string_member(message, key)) ids.insert(*id);
  if (const ::json::Value* calls = message.find("tool_calls"); calls && calls->is_array())
    for (const ::json::Value& call : *calls->as_array())
      if (const std::string* id = string_member(call, "id")) ids.insert(*id);
  if (const ::json::Value* content = message.find("content"); content && content->is_array())
    for (const ::json::Value& block : *content->as_array()) {
      const std::string* type = string_member(block, "type");
      // A tool_use block contributes its "id". Any other block, including one with no type,
      // contributes its "tool_use_id".
      const char* key = type != nullptr && *type == "tool_use" ? "id" : "tool_use_id";
      if (const std::string* id = string_member(block, key)) ids.insert(*id);
    }
  return ids;
}

std::vector<std::string_view> tool_result_texts(const ::json::Value& message) {
  std::vector<std::string_view> texts;
  const ::json::Value* content = message.find("content");
  if (message_role(message) == "tool") {
    // The "content" member takes precedence whenever it is present. If it is null or not a string,
    // nothing is returned and "output" is not consulted.
    const ::json::Value* text = content != nullptr ? content : message.find("output");
    if (text != nullptr && text->is_string()) texts.push_back(*text->as_string());
    return texts;
  }
  if (content == nullptr || !content->is_array()) return texts;
  for (const ::json::Value& block : *content->as_array()) {
    const std::string* type = string_member(block, "type");
    // A tool_result whose content is not a string, such as [1], is skipped.
    const std::string* text = string_member(block, "content");
    if (type != nullptr && *type == "tool_result" && text != nullptr) texts.push_back(*text);
  }
  return texts;
}

std::optional<std::size_t> count_leading_system(std::span<const ::json::Value> messages) {
  for (std::size_t i = 0; i < messages.size(); ++i) {
    std::string_view role = message_role(messages[i]);
    if (role != "system" && role != "developer") return i;
  }
  // An empty list also yields none, because the loop returns an index only on finding a message
  // that is neither system nor developer.
  return std::nullopt;
}

}  // namespace agent_harness::session

namespace agent_harness::session::tools {

std::optional<std::size_t> find_last_object(std::span<const ::json::Value> messages) {
  // Counts down from size, so an empty list never enters the loop and no index underflows.
  for (std::size_t i = messages.size(); i-- > 0;) {
    const ::json::Value& m = messages[i];
    if (!m.is_object()) continue;
    const ::json::Value* role = m.find("role");
    const ::json::Value* type = m.find("type");
    // Unlike message_role, this reads "role" and "type" literally. A function_call_output with a
    // string role other than "user" still matches through its type.
    bool user = role != nullptr && role->as_string() != nullptr && *role->as_string() == "user";
    bool output = type != nullptr && type->as_string() != nullptr && *type->as_string() == "function_call_output";
    if (user || output) return i;
  }
  return std::nullopt;
}

}  // namespace agent_harness::session::tools

namespace agent_harness::render {

bool has_structured_content(std::span<const ::json::Value> messages) {
  for (const auto& m : messages) {
    if (!m.is_object()) continue;
    const ::json::Value* content = m.find("content");
    // A content member that is an array, an object or a number counts as structured.
    if (content != nullptr && !content->is_string() && !content->is_null()) return true;
  }
  return false;
}

}  // namespace agent_harness::render
