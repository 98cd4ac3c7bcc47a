#include "dorv-core/src/config/capability.hpp"

#include "dorv-core/src/config/reasoning_effort.hpp"

namespace dorv_core::config {

const RecordSpec<ChatCompletionsCapability>& ChatCompletionsCapability::spec() {
  using C = ChatCompletionsCapability;
  static const RecordSpec<C> spec{
      "ChatCompletionsCapability",
      {
          field<&C::cognition, Bool>("cognition", Absent::Optional),
          field<&C::chat_template_kwargs, Bool>("chat_template_kwargs", Absent::Optional),
          field<&C::parallel_tool_calls, Bool>("parallel_tool_calls", Absent::Optional),
          field<&C::bounded_reasoning_continuation, Bool>("bounded_reasoning_continuation", Absent::Optional),
      },
      /*reject_unknown=*/true,
  };
  return spec;
}

const RecordSpec<ResponsesCapability>& ResponsesCapability::spec() {
  using C = ResponsesCapability;
  static const RecordSpec<C> spec{
      "ResponsesCapability",
      {field<&C::reasoning_effort, ReasoningEffortList>("reasoning_effort", Absent::Optional)},
      /*reject_unknown=*/true,
  };
  return spec;
}

const RecordSpec<Capability>& Capability::spec() {
  using C = Capability;
  static const RecordSpec<C> spec{
      "Capability",
      {
          field<&C::emits_leading_reasoning, Bool>("emits_leading_reasoning", Absent::Optional),
          field<&C::thinking_default, Bool>("thinking_default", Absent::Optional),
          field<&C::reasoning_content_field, String>("reasoning_content_field", Absent::Optional),
          field<&C::reasoning_replay_scope, EnumOf<ReasoningReplayScope>>("reasoning_replay_scope", Absent::Optional),
          field<&C::chat_completions, RecordOf<ChatCompletionsCapability>>("chat_completions", Absent::Optional),
          field<&C::responses, RecordOf<ResponsesCapability>>("responses", Absent::Optional),
      },
      /*reject_unknown=*/true,
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(Capability, capability)
DORV_CONFIG_RECORD_READERS(ChatCompletionsCapability, chat_completions_capability)
DORV_CONFIG_RECORD_READERS(ResponsesCapability, responses_capability)

}  // namespace dorv_core::config
