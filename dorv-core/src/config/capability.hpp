// What a backend's server and model can do: the `capability` table of a backend entry
// and its `chat_completions` and `responses` tables. Every key is optional and unknown
// keys are refused.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dorv-core/src/config/record.hpp"
#include "dorv-core/src/config/words.hpp"

namespace dorv_core::config {

// Holds what a backend's server and model can do, as three records: Capability at the top, with
// ChatCompletionsCapability and ResponsesCapability nested as optional members. Every field is
// optional, so a key that is left out stays distinct from one given as false. Each record names
// its key table through spec() and compares member by member with defaulted equality, nested
// records included. The functions at the end either match a key name to its field or read a record
// from a tree node or from a const document value.
struct ChatCompletionsCapability {
  std::optional<bool> cognition;
  std::optional<bool> chat_template_kwargs;
  std::optional<bool> parallel_tool_calls;
  std::optional<bool> bounded_reasoning_continuation;
  static const RecordSpec<ChatCompletionsCapability>& spec();
  bool operator==(const ChatCompletionsCapability&) const = default;
};

struct ResponsesCapability {
  std::optional<std::vector<ReasoningEffort>> reasoning_effort;
  static const RecordSpec<ResponsesCapability>& spec();
  bool operator==(const ResponsesCapability&) const = default;
};

struct Capability {
  std::optional<bool> emits_leading_reasoning;
  std::optional<bool> thinking_default;
  std::optional<std::string> reasoning_content_field;
  std::optional<ReasoningReplayScope> reasoning_replay_scope;
  std::optional<ChatCompletionsCapability> chat_completions;
  std::optional<ResponsesCapability> responses;
  static const RecordSpec<Capability>& spec();
  bool operator==(const Capability&) const = default;
};

Read<std::size_t> match_capability_key(std::string_view key);
Read<std::size_t> match_chat_completions_capability_key(std::string_view key);
Read<Capability> read_capability_from_value(toml::Node& value);
Read<Capability> read_capability_from_document(const toml::Value& value);
Read<std::size_t> match_responses_capability_key(std::string_view key);
Read<ChatCompletionsCapability> read_chat_completions_capability_from_value(toml::Node& value);
Read<ChatCompletionsCapability> read_chat_completions_capability_from_document(const toml::Value& value);
Read<ResponsesCapability> read_responses_capability_from_value(toml::Node& value);
Read<ResponsesCapability> read_responses_capability_from_document(const toml::Value& value);

}  // namespace dorv_core::config
