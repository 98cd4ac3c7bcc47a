// Every enumeration of the configuration, with its word matcher and its readers in both
// forms: match_<name>_word, read_<name>_from_value, read_<name>_from_document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dorv-core/src/config/enumeration.hpp"

namespace dorv_core::config {

// Each variant reads from its lowercase word, here `auto`, `on` and `off`.
enum class AutoOnOff : std::uint8_t { Auto, On, Off };
enum class ThinkingDisplay : std::uint8_t { Stream, Fold, Off };
enum class EditMode : std::uint8_t { Emacs, Vi, Nano };
enum class ColorMode : std::uint8_t { Auto, Always, Never, Minimal, Inverted, Dark, Light, Mono };
enum class PermissionPreset : std::uint8_t { ReadOnly, WorkspaceEdit, WorkspaceDev, WorkspaceFullAccess, FullAccess, Custom };
enum class PermissionDecision : std::uint8_t { AllowOnce, AllowSession, AllowPermanent, Deny, DenyAlways, DenyPermanent, Back, Exit };
enum class ToolExposureProfile : std::uint8_t { Full, Auto, Minimal };
enum class MemoryWindow : std::uint8_t { RollingWindow, TokenBudget, Summarizing };
enum class MemoryDisclosure : std::uint8_t { Frozen, Index };
// AppendOnly is spelled `append-only`, with a hyphen, unlike the underscored words elsewhere.
enum class ContextManagerKind : std::uint8_t { Standard, AppendOnly, Progressive, Distributed };
enum class CompactionTriggerPolicy : std::uint8_t { HeadroomAware, MessageCount };
enum class OnEmbedFailure : std::uint8_t { Disable, Warn };
enum class ArrayMergeMode : std::uint8_t { Replace, Append };
enum class VerifyGateTier : std::uint8_t { Off, Advisory, RevertOnce, RevertRetry };
enum class SurfaceMatch : std::uint8_t { Exact, Prefix };
enum class DgxEndpoint : std::uint8_t { Ollama, OllamaLb, InCluster, Vllm };
enum class McpTransport : std::uint8_t { Stdio, Sse, Http };
enum class InitiativeLevel : std::uint8_t { Patient, Measured, Decisive, Eager };
enum class ReasoningReplayScope : std::uint8_t { Never, CurrentUserTurn, FullHistory };
enum class ReasoningEffort : std::uint8_t { Minimal, Low, Medium, High };
// SafeSubset is spelled `safe-subset`.
enum class ShellEngine : std::uint8_t { SafeSubset, Host, Brush };
// Four variants are read from seven words. `openai-compatible` and `vllm` both give OpenAi, and
// `claude` gives Anthropic.
enum class BackendKind : std::uint8_t { Ollama, OpenAi, Embedded, Anthropic };
// `chat` and `completions` are aliases of ChatCompletions, and `chat_completions` is its canonical
// word.
enum class OpenAiApi : std::uint8_t { ChatCompletions, Responses };
enum class ServingMode : std::uint8_t { Multiplexer, Instance };
enum class ManagedMode : std::uint8_t { Shared, Dedicated };
// `llama-cpp`, `llama.cpp` and `llamacpp` all give LlamaCpp.
enum class BackendEngine : std::uint8_t { Ollama, LlamaCpp, Vllm };
enum class ProbeRecordKind : std::uint8_t { OperatorV1, ProbeV1 };
// ThinkingOff is spelled `thinking-off`.
enum class OverflowRetry : std::uint8_t { ThinkingOff, Off };
// Tier words are upper-case (`FAST`, `STANDARD`, `COMPLEX`, `REVIEW`), and because matching is
// exact, `fast` is rejected.
enum class Tier : std::uint8_t { Fast, Standard, Complex, Review };
// Its words `all` and `none` are matched by match_scope_word, which accepts bytes that are not
// valid UTF-8.
enum class ScopeWord : std::uint8_t { All, None };
// The words of the two enumerations that carry a payload in one variant.
enum class CaveatScopeWord : std::uint8_t { All, Only };
// Its words are `unlimited` and `at_most`.
enum class CallAllowanceWord : std::uint8_t { Unlimited, AtMost };

// Every unit enumeration read from configuration values: type and function-name stem.
#define DORV_CONFIG_UNIT_ENUMS(X)                        \
  X(AutoOnOff, auto_on_off)                              \
  X(ThinkingDisplay, thinking_display)                   \
  X(EditMode, edit_mode)                                 \
  X(ColorMode, color_mode)                               \
  X(PermissionPreset, permission_preset)                 \
  X(PermissionDecision, permission_decision)             \
  X(ToolExposureProfile, tool_exposure_profile)          \
  X(MemoryWindow, memory_window)                         \
  X(MemoryDisclosure, memory_disclosure)                 \
  X(ContextManagerKind, context_manager_kind)            \
  X(CompactionTriggerPolicy, compaction_trigger_policy)  \
  X(OnEmbedFailure, on_embed_failure)                    \
  X(ArrayMergeMode, array_merge_mode)                    \
  X(VerifyGateTier, verify_gate_tier)                    \
  X(SurfaceMatch, surface_match)                         \
  X(DgxEndpoint, dgx_endpoint)                           \
  X(McpTransport, mcp_transport)                         \
  X(InitiativeLevel, initiative_level)                   \
  X(ReasoningReplayScope, reasoning_replay_scope)        \
  X(ReasoningEffort, reasoning_effort_word)              \
  X(ShellEngine, shell_engine)                           \
  X(BackendKind, backend_kind)                           \
  X(OpenAiApi, openai_api)                               \
  X(ServingMode, serving_mode)                           \
  X(ManagedMode, managed_mode)                           \
  X(BackendEngine, backend_engine)                       \
  X(ProbeRecordKind, probe_record_kind)                  \
  X(OverflowRetry, overflow_retry)                       \
  X(Tier, tier)

// For each listed enumeration, this declares its EnumSpec plus a word matcher and two readers
// named from the stem. The tree reader takes a toml::Node and the document reader takes a
// positioned toml::Value. Only the document form accepts a non-string scalar far enough to say
// "wanted string or table".
#define DORV_CONFIG_DECLARE_ENUM(Type, stem)                           \
  template <>                                                          \
  const EnumSpec& enum_spec<Type>();                                   \
  Read<Type> match_##stem##_word(std::string_view word);               \
  Read<Type> read_##stem##_from_value(toml::Node& value);              \
  Read<Type> read_##stem##_from_document(const toml::Value& value);
// Declares the 29 enumerations above. The ReasoningEffort stem ends in `_word`, so its readers are
// read_reasoning_effort_word_from_value and read_reasoning_effort_word_from_document. They stay
// apart from the list readers read_reasoning_effort_from_value and
// read_reasoning_effort_from_document.
DORV_CONFIG_UNIT_ENUMS(DORV_CONFIG_DECLARE_ENUM)
#undef DORV_CONFIG_DECLARE_ENUM

template <>
const EnumSpec& enum_spec<ScopeWord>();
// These three have a spec but none of the macro's readers; they are matched only through the
// functions below.
template <>
const EnumSpec& enum_spec<CaveatScopeWord>();
template <>
const EnumSpec& enum_spec<CallAllowanceWord>();

// The reasoning-effort words are matched under their own name too.
inline Read<ReasoningEffort> match_reasoning_effort_word(std::string_view word) {
  // The macro stem yields the doubled name; this forwards to it.
  return match_reasoning_effort_word_word(word);
}

// Takes raw bytes; an unknown word is shown with invalid UTF-8 replaced by U+FFFD.
Read<ScopeWord> match_scope_word(std::string_view bytes);
// Matches `all` or `only`.
Read<CaveatScopeWord> match_caveat_scope_word(std::string_view word);
// Matches `unlimited` or `at_most`.
Read<CallAllowanceWord> match_call_allowance_word(std::string_view word);

// The word of a decision, for the configuration writer.
std::string permission_decision_word(PermissionDecision decision);

// The text form of a DGX endpoint: the bare word.
std::string_view dgx_endpoint_text(DgxEndpoint endpoint);

}  // namespace dorv_core::config
