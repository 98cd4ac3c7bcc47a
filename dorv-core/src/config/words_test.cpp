/*
 * Tests the configuration word matchers and their readers. It checks each spec's rendered list of
 * expected words, the aliases, and that matching is exact. It also checks how one enumeration
 * value reads in its document form and in its tree form, and where an error is placed in the
 * source. Further cases cover the reasoning-effort list and the untagged ScopeSpec. Each case is
 * parsed through `Single`, and `outcome` is compared against "ok" or the exact error text, so any
 * change to a message wording breaks these expectations.
 */
#include <gtest/gtest.h>

#include "dorv-core/src/config/config_test_support.hpp"
#include "dorv-core/src/config/reasoning_effort.hpp"
#include "dorv-core/src/config/scope_spec.hpp"
#include "dorv-core/src/config/words.hpp"

namespace dorv_core::config {
namespace {

using testing::outcome;
using testing::Single;

// With two words the list reads "`a` or `b`", and with more it reads "one of `a`, `b`, ...". An
// alias such as `claude` appears in the list and must match its variant like any canonical word.
TEST(ConfigWords, EveryExpectedList) {
  struct Case {
    const EnumSpec& spec;
    std::string expected;
  };
  const Case cases[] = {
      {enum_spec<AutoOnOff>(), "one of `auto`, `on`, `off`"},
      {enum_spec<ThinkingDisplay>(), "one of `stream`, `fold`, `off`"},
      {enum_spec<EditMode>(), "one of `emacs`, `vi`, `nano`"},
      {enum_spec<ColorMode>(), "one of `auto`, `always`, `never`, `minimal`, `inverted`, `dark`, `light`, `mono`"},
      {enum_spec<PermissionPreset>(),
       "one of `read_only`, `workspace_edit`, `workspace_dev`, `workspace_full_access`, `full_access`, `custom`"},
      {enum_spec<PermissionDecision>(),
       "one of `allow_once`, `allow_session`, `allow_permanent`, `deny`, `deny_always`, `deny_permanent`, `back`, `exit`"},
      {enum_spec<ToolExposureProfile>(), "one of `full`, `auto`, `minimal`"},
      {enum_spec<MemoryWindow>(), "one of `rolling_window`, `token_budget`, `summarizing`"},
      {enum_spec<MemoryDisclosure>(), "`frozen` or `index`"},
      {enum_spec<ContextManagerKind>(), "one of `standard`, `append-only`, `progressive`, `distributed`"},
      {enum_spec<CompactionTriggerPolicy>(), "`headroom_aware` or `message_count`"},
      {enum_spec<OnEmbedFailure>(), "`disable` or `warn`"},
      {enum_spec<ArrayMergeMode>(), "`replace` or `append`"},
      {enum_spec<VerifyGateTier>(), "one of `off`, `advisory`, `revert_once`, `revert_retry`"},
      {enum_spec<SurfaceMatch>(), "`exact` or `prefix`"},
      {enum_spec<DgxEndpoint>(), "one of `ollama`, `ollama_lb`, `in_cluster`, `vllm`"},
      {enum_spec<McpTransport>(), "one of `stdio`, `sse`, `http`"},
      {enum_spec<InitiativeLevel>(), "one of `patient`, `measured`, `decisive`, `eager`"},
      {enum_spec<ReasoningReplayScope>(), "one of `never`, `current_user_turn`, `full_history`"},
      {enum_spec<ReasoningEffort>(), "one of `minimal`, `low`, `medium`, `high`"},
      {enum_spec<ShellEngine>(), "one of `safe-subset`, `host`, `brush`"},
      {enum_spec<BackendKind>(), "one of `ollama`, `openai`, `openai-compatible`, `vllm`, `embedded`, `anthropic`, `claude`"},
      {enum_spec<OpenAiApi>(), "one of `chat`, `chat_completions`, `completions`, `responses`"},
      {enum_spec<ServingMode>(), "`multiplexer` or `instance`"},
      {enum_spec<ManagedMode>(), "`shared` or `dedicated`"},
      {enum_spec<BackendEngine>(), "one of `ollama`, `llama-cpp`, `llama.cpp`, `llamacpp`, `vllm`"},
      {enum_spec<ProbeRecordKind>(), "`operator_v1` or `probe_v1`"},
      {enum_spec<OverflowRetry>(), "`thinking-off` or `off`"},
      {enum_spec<Tier>(), "one of `FAST`, `STANDARD`, `COMPLEX`, `REVIEW`"},
      {enum_spec<ScopeWord>(), "`all` or `none`"},
      {enum_spec<CaveatScopeWord>(), "`all` or `only`"},
      {enum_spec<CallAllowanceWord>(), "`unlimited` or `at_most`"},
  };
  for (const Case& c : cases) {
    // The spec's name is attached to a failure, so a wrong list can be traced to its enumeration.
    EXPECT_EQ(expected_list(c.spec.expected()), c.expected) << c.spec.name;
    // Every word matches its own variant.
    for (const Word& w : c.spec.words) EXPECT_EQ(*c.spec.match(w.text), w.variant) << w.text;
  }
}

// Aliases map several words to one variant, and the same word can mean different things in
// different enumerations. For example, `vllm` is BackendKind::OpenAi but BackendEngine::Vllm.
// Matching is exact: case, underscore against hyphen, and leading spaces all count.
TEST(ConfigWords, AliasesAndExactMatching) {
  EXPECT_EQ(*match_backend_kind_word("vllm"), BackendKind::OpenAi);
  EXPECT_EQ(*match_backend_kind_word("openai-compatible"), BackendKind::OpenAi);
  EXPECT_EQ(*match_backend_kind_word("claude"), BackendKind::Anthropic);
  EXPECT_EQ(*match_backend_engine_word("vllm"), BackendEngine::Vllm);
  EXPECT_EQ(*match_backend_engine_word("llama.cpp"), BackendEngine::LlamaCpp);
  EXPECT_EQ(*match_backend_engine_word("llamacpp"), BackendEngine::LlamaCpp);
  EXPECT_EQ(*match_openai_api_word("chat"), OpenAiApi::ChatCompletions);
  EXPECT_EQ(*match_openai_api_word("completions"), OpenAiApi::ChatCompletions);
  EXPECT_EQ(*match_reasoning_effort_word("high"), ReasoningEffort::High);
  EXPECT_EQ(outcome(match_backend_kind_word("openai_compatible")),
            "unknown variant `openai_compatible`, expected one of `ollama`, `openai`, `openai-compatible`, `vllm`, "
            "`embedded`, `anthropic`, `claude`");
  // Only the first 27 characters are compared. That is "unknown variant " (16) plus "`OpenAI`" (8)
  // plus ", e" (3).
  EXPECT_EQ(outcome(match_backend_kind_word("OpenAI")).substr(0, 27), "unknown variant `OpenAI`, e");
  EXPECT_EQ(outcome(match_tier_word("fast")), "unknown variant `fast`, expected one of `FAST`, `STANDARD`, `COMPLEX`, `REVIEW`");
  EXPECT_EQ(outcome(match_shell_engine_word("Host")), "unknown variant `Host`, expected one of `safe-subset`, `host`, `brush`");
  EXPECT_EQ(outcome(match_shell_engine_word(" host")), "unknown variant ` host`, expected one of `safe-subset`, `host`, `brush`");
  // The lone 0xff byte is not valid UTF-8. It is shown as U+FFFD, whose UTF-8 bytes are EF BF BD.
  EXPECT_EQ(outcome(match_scope_word("a\xff")), "unknown variant `a\xEF\xBF\xBD`, expected `all` or `none`");
  // One word, several enumerations, different variants.
  EXPECT_EQ(*match_auto_on_off_word("off"), AutoOnOff::Off);
  EXPECT_EQ(*match_verify_gate_tier_word("off"), VerifyGateTier::Off);
  EXPECT_EQ(*match_overflow_retry_word("off"), OverflowRetry::Off);
  EXPECT_EQ(permission_decision_word(PermissionDecision::DenyAlways), "deny_always");
  EXPECT_EQ(dgx_endpoint_text(DgxEndpoint::InCluster), "in_cluster");
  // `word_of` gives the canonical word, not an alias. ChatCompletions yields `chat_completions`
  // even though `chat` comes first in the expected list.
  EXPECT_EQ(word_of(OpenAiApi::ChatCompletions), "chat_completions");
  EXPECT_EQ(word_of(BackendKind::Anthropic), "anthropic");
}

// The forms of an enumeration value in both flavours.
TEST(ConfigWords, ValueForms) {
  // One TOML source is read twice: through the document reader with positions, and through the
  // tree reader.
  struct Case {
    std::string value;
    std::string document;
    std::string tree;  // empty: as document
  };
  const std::string unknown_auto = "unknown variant `Auto`, expected one of `auto`, `on`, `off`";
  const std::string unit = "invalid type: unit variant, expected string only";
  // In the document form, any TOML string syntax works, as does a one-key table whose value is an
  // empty table or empty array. The element count is checked before the key: `{ x = {}, y = {} }`
  // reports the count. The key word is checked before the payload: `{ Auto = [1] }` reports the
  // unknown variant.
  const Case cases[] = {
      {"\"on\"", "ok", ""},
      {"'on'", "ok", ""},
      {"\"\"\"on\"\"\"", "ok", ""},
      {"\"Auto\"", unknown_auto, ""},
      {"\"\"", "unknown variant ``, expected one of `auto`, `on`, `off`", ""},
      {"{ on = {} }", "ok", ""},
      {"{ on = [] }", "ok", ""},
      {"{ on = [1] }", "expected empty array", ""},
      {"{ on = { a = 1 } }", "expected empty table", ""},
      {"{ on = \"x\" }", "expected table, found string", ""},
      {"{ on = 1 }", "expected table, found integer", ""},
      {"{ on = 1.5 }", "expected table, found float", ""},
      {"{ on = true }", "expected table, found boolean", ""},
      {"{ on = 1979-05-27 }", "expected table, found datetime", ""},
      {"{}", "wanted exactly 1 element, found 0 elements", ""},
      {"{ on = {}, off = {} }", "wanted exactly 1 element, more than 1 element", ""},
      {"{ x = {}, y = {} }", "wanted exactly 1 element, more than 1 element", ""},
      {"{ Auto = [1] }", unknown_auto, ""},
      {"1", "wanted string or table", unit},
      {"1.0", "wanted string or table", unit},
      {"true", "wanted string or table", unit},
      {"[\"auto\"]", "wanted string or table", unit},
      {"1979-05-27T07:32:00Z", "wanted string or table", unit},
  };
  // The two forms differ only for values that are neither a string nor a table. There the tree
  // reader reports a unit variant instead of "wanted string or table".
  for (const Case& c : cases) {
    Single s(c.value);
    EXPECT_EQ(outcome(read_auto_on_off_from_document(s.value())), c.document) << c.value;
    EXPECT_EQ(outcome(read_auto_on_off_from_value(s.tree_value())), c.tree.empty() ? c.document : c.tree) << c.value;
  }
}

// An unknown key is placed at the key text. A bad string is placed at the whole quoted string,
// quotes included. A bad payload is placed at the payload, and a wrong count or type at the value
// itself.
TEST(ConfigWords, DocumentPositions) {
  struct Case {
    std::string value;
    std::string placed;  // the text the error is placed at
  };
  const Case cases[] = {
      {"{ Auto = {} }", "Auto"},
      {"\"Auto\"", "\"Auto\""},
      {"{ on = [1] }", "[1]"},
      {"{}", "{}"},
      {"7", "7"},
  };
  for (const Case& c : cases) {
    Single s(c.value);
    auto r = read_auto_on_off_from_document(s.value());
    ASSERT_FALSE(r.has_value());
    ASSERT_TRUE(r.error().position().has_value());
    toml::Span span = *r.error().position();
    // The span indexes the parsed source text, so slicing it yields exactly the placed text.
    EXPECT_EQ(s.doc.source.substr(span.start, span.size()), c.placed);
  }
}

// The header `[initiative.default.patient]` makes `default` a table holding `patient = {}`, which
// reads as the table form of Patient.
TEST(ConfigWords, InitiativeLevelAndTables) {
  toml::Document doc = testing::document("[initiative.default.patient]\n");
  // Both lookups are dereferenced unchecked, so the header above must create both keys.
  const toml::Value& v = doc.root.find("initiative")->value.find("default")->value;
  EXPECT_EQ(*read_initiative_level_from_document(v), InitiativeLevel::Patient);
  struct Case {
    std::string value;
    std::string document;
    std::string tree;
  };
  const Case cases[] = {
      {"\"patient\"", "ok", "ok"},
      {"{ patient = {} }", "ok", "ok"},
      {"{ patient = [] }", "ok", "ok"},
      {"{ patient = 1 }", "expected table, found integer", "expected table, found integer"},
      {"{}", "wanted exactly 1 element, found 0 elements", "wanted exactly 1 element, found 0 elements"},
      {"5", "wanted string or table", "invalid type: unit variant, expected string only"},
  };
  for (const Case& c : cases) {
    Single s(c.value);
    EXPECT_EQ(outcome(read_initiative_level_from_document(s.value())), c.document) << c.value;
    EXPECT_EQ(outcome(read_initiative_level_from_value(s.tree_value())), c.tree) << c.value;
  }
  Single decision("\"deny_permanent\"");
  EXPECT_EQ(*read_permission_decision_from_document(decision.value()), PermissionDecision::DenyPermanent);
}

// The list must be nonempty and strictly increasing in enum order, so duplicates fail too. Its
// elements may use either word form. A date reads as a map in the document form but as a string in
// the tree form.
TEST(ConfigWords, ReasoningEffortList) {
  const std::string order = "reasoning_effort must be nonempty, unique, and in increasing semantic order";
  struct Case {
    std::string value;
    std::string document;
    std::string tree;
  };
  const Case cases[] = {
      {"[\"low\", \"high\"]", "ok", "ok"},
      {"[\"minimal\", { medium = {} }]", "ok", "ok"},
      {"[\"high\", \"low\"]", order, order},
      {"[\"low\", \"low\"]", order, order},
      {"[]", order, order},
      {"\"high\"", "invalid type: string \"high\", expected a sequence", "invalid type: string \"high\", expected a sequence"},
      {"[\"high\", \"max\"]", "unknown variant `max`, expected one of `minimal`, `low`, `medium`, `high`",
       "unknown variant `max`, expected one of `minimal`, `low`, `medium`, `high`"},
      {"1979-05-27", "invalid type: map, expected a sequence", "invalid type: string \"1979-05-27\", expected a sequence"},
      {"{}", "invalid type: map, expected a sequence", "invalid type: map, expected a sequence"},
  };
  for (const Case& c : cases) {
    Single s(c.value);
    EXPECT_EQ(outcome(read_reasoning_effort_from_document(s.value())), c.document) << c.value;
    EXPECT_EQ(outcome(read_reasoning_effort_from_value(s.tree_value())), c.tree) << c.value;
  }
  // Skipping a level is allowed: minimal then high reads as those two values in order.
  Single good("[\"minimal\", \"high\"]");
  EXPECT_EQ(*read_reasoning_effort_from_document(good.value()),
            (std::vector<ReasoningEffort>{ReasoningEffort::Minimal, ReasoningEffort::High}));
}

// A ScopeSpec is either the word `all` or `none`, or a list of strings. Anything else, including a
// wrongly cased word or a mixed list, gives the single untagged error. Duplicate strings are kept
// as they are.
TEST(ConfigWords, ScopeSpec) {
  const std::string untagged = "data did not match any variant of untagged enum ScopeSpec";
  struct Case {
    std::string value;
    std::string document;
    std::string tree;
  };
  const Case cases[] = {
      {"\"all\"", "ok", "ok"},
      {"\"none\"", "ok", "ok"},
      {"[]", "ok", "ok"},
      {"[\"src\", \"src\"]", "ok", "ok"},
      {"\"ALL\"", untagged, untagged},
      {"\"src\"", untagged, untagged},
      {"{ all = {} }", untagged, untagged},
      {"{ none = 1 }", untagged, untagged},
      {"[\"src\", 1]", untagged, untagged},
      {"0", untagged, untagged},
      {"1", untagged, untagged},
      {"[1979-05-27]", untagged, "ok"},
      {"1979-05-27", untagged, untagged},
      {"[1e999]", "floating-point number overflowed", ""},
  };
  for (const Case& c : cases) {
    Single s(c.value);
    EXPECT_EQ(outcome(read_scope_spec_from_document(s.value())), c.document) << c.value;
    // An empty tree expectation marks a case the tree reader is not checked on. For example,
    // `[1e999]` is only checked through the document reader.
    if (!c.tree.empty()) {
      EXPECT_EQ(outcome(read_scope_spec_from_value(s.tree_value())), c.tree) << c.value;
    }
  }
  Single word("\"all\"");
  EXPECT_EQ(*read_scope_spec_from_document(word.value()), ScopeSpec{ScopeWord::All});
  Single twice("[\"src\", \"src\"]");
  const ScopeSpec two{std::vector<std::string>{"src", "src"}};
  EXPECT_EQ(*read_scope_spec_from_document(twice.value()), two);
  // The tree reader accepts a date inside the list as its text, while the document reader rejects
  // the same source.
  Single date("[1979-05-27]");
  const ScopeSpec dated{std::vector<std::string>{"1979-05-27"}};
  EXPECT_EQ(*read_scope_spec_from_value(date.tree_value()), dated);
}

}  // namespace
}  // namespace dorv_core::config
