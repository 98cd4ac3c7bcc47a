/*
 * Holds one word table per configuration enum and turns each into that enum's EnumSpec, then
 * defines the word matchers and value readers. Each Word pairs a text with a variant index and a
 * primary flag. The match result is cast straight to the enum, as in match_scope_word, so a
 * table's indices must match the enum's values. DORV_CONFIG_DEFINE_SPEC specializes enum_spec for
 * a type with its table. DORV_CONFIG_DEFINE_ENUM makes, for each enum in DORV_CONFIG_UNIT_ENUMS, a
 * matcher and readers for the tree and document flavours through EnumOf. The last functions are
 * written by hand.
 */
#include "dorv-core/src/config/words.hpp"

#include "platform/text/utf8.hpp"

namespace dorv_core::config {
namespace {

// Word tables: variants in declaration order; a variant's several words stand together in
// ascending byte order, the one the configuration writer writes marked primary.
constexpr Word kAutoOnOff[] = {{"auto", 0, true}, {"on", 1, true}, {"off", 2, true}};
constexpr Word kThinkingDisplay[] = {{"stream", 0, true}, {"fold", 1, true}, {"off", 2, true}};
constexpr Word kEditMode[] = {{"emacs", 0, true}, {"vi", 1, true}, {"nano", 2, true}};
// Eight variants with one word each; a new variant needs a word whose index matches its enum
// value.
constexpr Word kColorMode[] = {{"auto", 0, true},     {"always", 1, true}, {"never", 2, true}, {"minimal", 3, true},
                               {"inverted", 4, true}, {"dark", 5, true},   {"light", 6, true}, {"mono", 7, true}};
constexpr Word kPermissionPreset[] = {{"read_only", 0, true},   {"workspace_edit", 1, true},
                                      {"workspace_dev", 2, true}, {"workspace_full_access", 3, true},
                                      {"full_access", 4, true}, {"custom", 5, true}};
// back and exit are indices 6 and 7, which the permission checks reject for
// mcp_net_prompt_default; prompt_default takes only indices 0 and 3.
constexpr Word kPermissionDecision[] = {{"allow_once", 0, true}, {"allow_session", 1, true},  {"allow_permanent", 2, true},
                                        {"deny", 3, true},       {"deny_always", 4, true},    {"deny_permanent", 5, true},
                                        {"back", 6, true},       {"exit", 7, true}};
constexpr Word kToolExposureProfile[] = {{"full", 0, true}, {"auto", 1, true}, {"minimal", 2, true}};
constexpr Word kMemoryWindow[] = {{"rolling_window", 0, true}, {"token_budget", 1, true}, {"summarizing", 2, true}};
constexpr Word kMemoryDisclosure[] = {{"frozen", 0, true}, {"index", 1, true}};
// Words stand as written here, so append-only has a hyphen where most tables use underscores.
constexpr Word kContextManagerKind[] = {{"standard", 0, true}, {"append-only", 1, true}, {"progressive", 2, true},
                                        {"distributed", 3, true}};
constexpr Word kCompactionTriggerPolicy[] = {{"headroom_aware", 0, true}, {"message_count", 1, true}};
constexpr Word kOnEmbedFailure[] = {{"disable", 0, true}, {"warn", 1, true}};
constexpr Word kArrayMergeMode[] = {{"replace", 0, true}, {"append", 1, true}};
constexpr Word kVerifyGateTier[] = {{"off", 0, true}, {"advisory", 1, true}, {"revert_once", 2, true}, {"revert_retry", 3, true}};
constexpr Word kSurfaceMatch[] = {{"exact", 0, true}, {"prefix", 1, true}};
constexpr Word kDgxEndpoint[] = {{"ollama", 0, true}, {"ollama_lb", 1, true}, {"in_cluster", 2, true}, {"vllm", 3, true}};
constexpr Word kMcpTransport[] = {{"stdio", 0, true}, {"sse", 1, true}, {"http", 2, true}};
// The four levels map_tenacity_label produces, so each rewritten label reads back as an
// InitiativeLevel.
constexpr Word kInitiativeLevel[] = {{"patient", 0, true}, {"measured", 1, true}, {"decisive", 2, true}, {"eager", 3, true}};
constexpr Word kReasoningReplayScope[] = {{"never", 0, true}, {"current_user_turn", 1, true}, {"full_history", 2, true}};
constexpr Word kReasoningEffort[] = {{"minimal", 0, true}, {"low", 1, true}, {"medium", 2, true}, {"high", 3, true}};
constexpr Word kShellEngine[] = {{"safe-subset", 0, true}, {"host", 1, true}, {"brush", 2, true}};
// Several words per variant: openai, openai-compatible and vllm all read as variant 1, and
// anthropic and claude as 3. Only the primary word, openai or anthropic, is written.
constexpr Word kBackendKind[] = {{"ollama", 0, true},   {"openai", 1, true},    {"openai-compatible", 1, false},
                                 {"vllm", 1, false},    {"embedded", 2, true},  {"anthropic", 3, true},
                                 {"claude", 3, false}};
// chat, chat_completions and completions all read as variant 0; chat_completions is the primary,
// and the three stand in byte order as the rule above asks.
constexpr Word kOpenAiApi[] = {{"chat", 0, false}, {"chat_completions", 0, true}, {"completions", 0, false}, {"responses", 1, true}};
constexpr Word kServingMode[] = {{"multiplexer", 0, true}, {"instance", 1, true}};
constexpr Word kManagedMode[] = {{"shared", 0, true}, {"dedicated", 1, true}};
// Hyphen sorts before dot and dot before c, so llama-cpp, llama.cpp and llamacpp keep ascending
// byte order; llamacpp is the primary.
constexpr Word kBackendEngine[] = {{"ollama", 0, true}, {"llama-cpp", 1, false}, {"llama.cpp", 1, false}, {"llamacpp", 1, true},
                                   {"vllm", 2, true}};
constexpr Word kProbeRecordKind[] = {{"operator_v1", 0, true}, {"probe_v1", 1, true}};
constexpr Word kOverflowRetry[] = {{"thinking-off", 0, true}, {"off", 1, true}};
// Upper-case words, unlike every other table here.
constexpr Word kTier[] = {{"FAST", 0, true}, {"STANDARD", 1, true}, {"COMPLEX", 2, true}, {"REVIEW", 3, true}};
constexpr Word kScopeWord[] = {{"all", 0, true}, {"none", 1, true}};
constexpr Word kCaveatScopeWord[] = {{"all", 0, true}, {"only", 1, true}};
constexpr Word kCallAllowanceWord[] = {{"unlimited", 0, true}, {"at_most", 1, true}};

}  // namespace

// static constexpr gives each spec constant initialization, so it is ready before any dynamic
// initializer could ask for it.
#define DORV_CONFIG_DEFINE_SPEC(Type, table)               \
  template <>                                              \
  const EnumSpec& enum_spec<Type>() {                      \
    static constexpr EnumSpec spec{#Type, table};          \
    return spec;                                           \
  }
// One specialization per enum; a second line for the same type would define enum_spec twice.
DORV_CONFIG_DEFINE_SPEC(AutoOnOff, kAutoOnOff)
DORV_CONFIG_DEFINE_SPEC(ThinkingDisplay, kThinkingDisplay)
DORV_CONFIG_DEFINE_SPEC(EditMode, kEditMode)
DORV_CONFIG_DEFINE_SPEC(ColorMode, kColorMode)
DORV_CONFIG_DEFINE_SPEC(PermissionPreset, kPermissionPreset)
DORV_CONFIG_DEFINE_SPEC(PermissionDecision, kPermissionDecision)
DORV_CONFIG_DEFINE_SPEC(ToolExposureProfile, kToolExposureProfile)
DORV_CONFIG_DEFINE_SPEC(MemoryWindow, kMemoryWindow)
DORV_CONFIG_DEFINE_SPEC(MemoryDisclosure, kMemoryDisclosure)
DORV_CONFIG_DEFINE_SPEC(ContextManagerKind, kContextManagerKind)
DORV_CONFIG_DEFINE_SPEC(CompactionTriggerPolicy, kCompactionTriggerPolicy)
DORV_CONFIG_DEFINE_SPEC(OnEmbedFailure, kOnEmbedFailure)
DORV_CONFIG_DEFINE_SPEC(ArrayMergeMode, kArrayMergeMode)
DORV_CONFIG_DEFINE_SPEC(VerifyGateTier, kVerifyGateTier)
DORV_CONFIG_DEFINE_SPEC(SurfaceMatch, kSurfaceMatch)
DORV_CONFIG_DEFINE_SPEC(DgxEndpoint, kDgxEndpoint)
DORV_CONFIG_DEFINE_SPEC(McpTransport, kMcpTransport)
DORV_CONFIG_DEFINE_SPEC(InitiativeLevel, kInitiativeLevel)
DORV_CONFIG_DEFINE_SPEC(ReasoningReplayScope, kReasoningReplayScope)
DORV_CONFIG_DEFINE_SPEC(ReasoningEffort, kReasoningEffort)
DORV_CONFIG_DEFINE_SPEC(ShellEngine, kShellEngine)
DORV_CONFIG_DEFINE_SPEC(BackendKind, kBackendKind)
DORV_CONFIG_DEFINE_SPEC(OpenAiApi, kOpenAiApi)
DORV_CONFIG_DEFINE_SPEC(ServingMode, kServingMode)
DORV_CONFIG_DEFINE_SPEC(ManagedMode, kManagedMode)
DORV_CONFIG_DEFINE_SPEC(BackendEngine, kBackendEngine)
DORV_CONFIG_DEFINE_SPEC(ProbeRecordKind, kProbeRecordKind)
DORV_CONFIG_DEFINE_SPEC(OverflowRetry, kOverflowRetry)
DORV_CONFIG_DEFINE_SPEC(Tier, kTier)
DORV_CONFIG_DEFINE_SPEC(ScopeWord, kScopeWord)
DORV_CONFIG_DEFINE_SPEC(CaveatScopeWord, kCaveatScopeWord)
DORV_CONFIG_DEFINE_SPEC(CallAllowanceWord, kCallAllowanceWord)
#undef DORV_CONFIG_DEFINE_SPEC

#define DORV_CONFIG_DEFINE_ENUM(Type, stem)                                                                     \
  Read<Type> match_##stem##_word(std::string_view word) { return match_word<Type>(word); }                      \
  Read<Type> read_##stem##_from_value(toml::Node& value) { return EnumOf<Type>::read<TreeFlavour>(value); }      \
  Read<Type> read_##stem##_from_document(const toml::Value& value) {                                            \
    return EnumOf<Type>::read<DocumentFlavour>(value);                                                          \
  }
DORV_CONFIG_UNIT_ENUMS(DORV_CONFIG_DEFINE_ENUM)
#undef DORV_CONFIG_DEFINE_ENUM

Read<ScopeWord> match_scope_word(std::string_view bytes) {
  // Unlike its neighbours, it builds the unknown-word error itself through utf8_lossy, so bytes
  // that are not UTF-8 still give a printable word in the message beside the expected text.
  auto r = enum_spec<ScopeWord>().match(bytes);
  if (!r) return Fail(unknown_variant(text::utf8_lossy(bytes), enum_spec<ScopeWord>().expected()));
  return static_cast<ScopeWord>(*r);
}
Read<CaveatScopeWord> match_caveat_scope_word(std::string_view word) { return match_word<CaveatScopeWord>(word); }
Read<CallAllowanceWord> match_call_allowance_word(std::string_view word) { return match_word<CallAllowanceWord>(word); }

// Returns an owned string, while dgx_endpoint_text below returns the word_of view as it is.
std::string permission_decision_word(PermissionDecision decision) { return std::string(word_of(decision)); }
std::string_view dgx_endpoint_text(DgxEndpoint endpoint) { return word_of(endpoint); }

}  // namespace dorv_core::config
