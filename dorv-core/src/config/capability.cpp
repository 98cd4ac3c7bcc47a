/*
 * Defines the key tables for a backend's capability record and its chat_completions and responses
 * tables. Each table is a function-local static built on the first call and shared afterwards, and
 * each refuses unknown keys. The reasoning_effort key is read as a ReasoningEffortList from
 * reasoning_effort.hpp. The three macro lines supply each record's readers.
 */
#include "dorv-core/src/config/capability.hpp"

#include "dorv-core/src/config/reasoning_effort.hpp"

namespace dorv_core::config {

const RecordSpec<ChatCompletionsCapability>& ChatCompletionsCapability::spec() {
  using C = ChatCompletionsCapability;
  static const RecordSpec<C> spec{
      "ChatCompletionsCapability",
      {
          field<&C::cognition, Bool>("cognition", Presence::Optional),
          field<&C::chat_template_kwargs, Bool>("chat_template_kwargs", Presence::Optional),
          field<&C::parallel_tool_calls, Bool>("parallel_tool_calls", Presence::Optional),
          field<&C::bounded_reasoning_continuation, Bool>("bounded_reasoning_continuation", Presence::Optional),
      },
      UnknownKeys::Refuse,
  };
  return spec;
}

const RecordSpec<ResponsesCapability>& ResponsesCapability::spec() {
  using C = ResponsesCapability;
  // reasoning_effort is the only key a responses table accepts.
  static const RecordSpec<C> spec{
      "ResponsesCapability",
      {field<&C::reasoning_effort, ReasoningEffortList>("reasoning_effort", Presence::Optional)},
      UnknownKeys::Refuse,
  };
  return spec;
}

const RecordSpec<Capability>& Capability::spec() {
  using C = Capability;
  // chat_completions and responses are read through RecordOf with their own specs, so each nested
  // table's keys are checked by that table's spec rather than this one.
  static const RecordSpec<C> spec{
      "Capability",
      {
          field<&C::emits_leading_reasoning, Bool>("emits_leading_reasoning", Presence::Optional),
          field<&C::thinking_default, Bool>("thinking_default", Presence::Optional),
          field<&C::reasoning_content_field, String>("reasoning_content_field", Presence::Optional),
          field<&C::reasoning_replay_scope, EnumOf<ReasoningReplayScope>>("reasoning_replay_scope", Presence::Optional),
          field<&C::chat_completions, RecordOf<ChatCompletionsCapability>>("chat_completions", Presence::Optional),
          field<&C::responses, RecordOf<ResponsesCapability>>("responses", Presence::Optional),
      },
      UnknownKeys::Refuse,
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(Capability, capability)
DORV_CONFIG_RECORD_READERS(ChatCompletionsCapability, chat_completions_capability)
DORV_CONFIG_RECORD_READERS(ResponsesCapability, responses_capability)

}  // namespace dorv_core::config
