/*
 * Checks that config records read from TOML the same way through a parsed document
 * (DocumentFlavour) and through a value tree (TreeFlavour), and pins down each place where the two
 * differ. Sample holds several section records as fields, so one document exercises them together.
 * Timeouts and Single1 are small specs for aliases, the two unknown-key policies and the
 * positional array form. Errors are checked by message, by key path, by the caret the document
 * rendering draws, and by the "in `path`" line the tree rendering appends. The key-matching checks
 * pin the field index each match function returns for a key.
 */
#include <gtest/gtest.h>

#include "dorv-core/src/config/backend_ref.hpp"
#include "dorv-core/src/config/capability.hpp"
#include "dorv-core/src/config/config_test_support.hpp"
#include "dorv-core/src/config/context_sections.hpp"
#include "dorv-core/src/config/merge_config.hpp"
#include "dorv-core/src/config/tool_permissions.hpp"

namespace dorv_core::config {
namespace {

using testing::document;
using testing::outcome;
using testing::rendered;
using testing::Single;
using testing::tree;

// A top-level record holding sample sections, to read them as a document would.
struct Sample {
  // Each section is optional, so a document that leaves a section out still reads and the field
  // stays nullopt, as merge does in DefaultsOptionalsAndIgnoredKeys.
  std::optional<MergeConfig> merge;
  std::optional<ToolPermissions> permissions;
  std::optional<SemanticConfig> semantic;
  std::optional<ApiSurfaceConfig> api_surface;
  std::optional<Capability> capability;
  std::optional<BackendRef> backend;
  // With Presence::Default a document without packs still reads, and the map keeps its default,
  // empty value.
  std::map<std::string, LanguagePack> packs;
  static const RecordSpec<Sample>& spec() {
    // The function-local static builds the spec once; every call returns the same reference.
    static const RecordSpec<Sample> spec{
        "Sample",
        {
            field<&Sample::merge, RecordOf<MergeConfig>>("merge", Presence::Optional),
            field<&Sample::permissions, RecordOf<ToolPermissions>>("permissions", Presence::Optional),
            field<&Sample::semantic, RecordOf<SemanticConfig>>("semantic", Presence::Optional),
            field<&Sample::api_surface, RecordOf<ApiSurfaceConfig>>("api_surface", Presence::Optional),
            field<&Sample::capability, RecordOf<Capability>>("capability", Presence::Optional),
            field<&Sample::backend, RecordOf<BackendRef>>("backend", Presence::Optional),
            field<&Sample::packs, MapOf<RecordOf<LanguagePack>>>("packs", Presence::Default),
        },
    };
    return spec;
  }
};

// A record with an alias, in both unknown-key policies.
template <bool Reject>
struct Timeouts {
  // The alias lets requestTimeoutSecs fill this field; match_key maps the alias to this field's
  // index 0, and the refusal message lists the alias before the canonical name.
  std::optional<std::uint64_t> request_timeout_secs;
  // With Presence::Default an absent key leaves this at 7.
  std::uint64_t other = 7;
  static const RecordSpec<Timeouts>& spec() {
    // Reject picks the policy at compile time: Timeouts<true> refuses unknown keys,
    // Timeouts<false> skips them.
    static const RecordSpec<Timeouts> spec{
        "Timeouts",
        {
            field<&Timeouts::request_timeout_secs, U64>("request_timeout_secs", Presence::Optional, {"requestTimeoutSecs"}),
            field<&Timeouts::other, U64>("other", Presence::Default),
        },
        Reject ? UnknownKeys::Refuse : UnknownKeys::Skip,
    };
    return spec;
  }
};

// Two entry points, one for a whole parsed document and one for a tree node, so each test can run
// the same text through both flavours.
Read<Sample> read_sample(const toml::Document& doc) { return read_whole_document<RecordOf<Sample>>(doc); }
Read<Sample> read_sample(toml::Node& node) { return RecordOf<Sample>::read<TreeFlavour>(node); }

// The arrays field takes a variant either as a string or as a one-key table naming it; a record
// can also be given as an array, read by position.
TEST(ConfigRecords, MergeConfigInBothForms) {
  // Variant names match case-sensitively, so "Append" fails where "append" reads.
  const std::string unknown = "unknown variant `Append`, expected `replace` or `append`";
  struct Case {
    std::string value;
    std::string document;  // "replace", "append" or the error
    // An empty tree entry means the tree flavour expects the same outcome as the document.
    std::string tree;      // empty: as document
  };
  // Some traced cases: "[]" reads as the default replace; ["append", "replace"] reads append in a
  // document, which ignores the surplus element, while the tree rejects length 2; a datetime reads
  // as replace in a document but is a plain string to the tree; "extra" and "Arrays" are unknown
  // keys and are skipped.
  const Case cases[] = {
      {"{}", "replace", ""},
      {"{ arrays = \"append\" }", "append", ""},
      {"{ arrays = \"Append\" }", unknown, ""},
      {"{ arrays = \"\" }", "unknown variant ``, expected `replace` or `append`", ""},
      {"{ arrays = { append = {} } }", "append", ""},
      {"{ arrays = { append = [] } }", "append", ""},
      {"{ arrays = { append = 1 } }", "expected table, found integer", ""},
      {"{ arrays = {} }", "wanted exactly 1 element, found 0 elements", ""},
      {"{ arrays = 5 }", "wanted string or table", "invalid type: unit variant, expected string only"},
      {"[]", "replace", ""},
      {"[\"append\"]", "append", ""},
      {"[\"append\", \"replace\"]", "append", "invalid length 2, expected fewer elements in array"},
      {"\"append\"", "invalid type: string \"append\", expected struct MergeConfig", ""},
      {"3", "invalid type: integer `3`, expected struct MergeConfig", ""},
      {"1979-05-27T07:32:00Z", "replace", "invalid type: string \"1979-05-27T07:32:00Z\", expected struct MergeConfig"},
      {"{ extra = [1, { x = \"y\" }] }", "replace", ""},
      {"{ Arrays = \"append\" }", "replace", ""},
  };
  // One string stands for either outcome, the error message or the variant word, so a single
  // EXPECT_EQ covers success and failure alike.
  auto describe = [](const Read<MergeConfig>& r) {
    if (!r) return r.error().message();
    return std::string(r->arrays == ArrayMergeMode::Append ? "append" : "replace");
  };
  for (const Case& c : cases) {
    // Single gives the same value text both as a document value and as a tree value.
    Single s(c.value);
    EXPECT_EQ(describe(read_merge_config_from_document(s.value())), c.document) << c.value;
    EXPECT_EQ(describe(read_merge_config_from_value(s.tree_value())), c.tree.empty() ? c.document : c.tree) << c.value;
  }
  // An ignored key's numbers are still converted in a document.
  Single big("{ extra = 1" + std::string(40, '0') + " }");
  // A 1 followed by 40 zeros, about 10^40, is beyond any 64-bit integer, so converting it fails
  // even though the key is otherwise skipped.
  EXPECT_EQ(describe(read_merge_config_from_document(big.value())), "integer number overflowed");
}

// merge comes after semantic in the text, but merge sorts first, so only its error is reported.
TEST(ConfigRecords, TheKeyThatSortsFirstIsReported) {
  const std::string text = "semantic = { top_k = -1 }\nmerge = { arrays = 5 }\n";
  toml::Document doc = document(text);
  auto d = read_sample(doc);
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().message(), "wanted string or table");
  // The path lists keys from the root down to the failing value.
  EXPECT_EQ(d.error().path(), (std::vector<std::string>{"merge", "arrays"}));
  EXPECT_EQ(rendered(d.error(), doc),
            "TOML parse error at line 2, column 20\n  |\n2 | merge = { arrays = 5 }\n  |                    ^\n"
            "wanted string or table\n");
  toml::Node node = tree(text);
  auto t = read_sample(node);
  ASSERT_FALSE(t.has_value());
  // The tree flavour words the same fault differently and names the key path instead of a
  // position.
  EXPECT_EQ(t.error().render(), "invalid type: unit variant, expected string only\nin `merge.arrays`\n");
}

// For each case both flavours must fail with the same message; the tree rendering adds the path,
// and the document error must carry a position.
TEST(ConfigRecords, KeyPathsAndPositionsOfNestedErrors) {
  struct Case {
    std::string text;
    std::string message;
    std::string path;
  };
  // Unknown-field errors name the enclosing table, not the key; field names match case-sensitively
  // and the empty key is unknown too; a missing field in the second array-of-tables entry is
  // reported at the array path; positional forms report the element count they expected.
  const Case cases[] = {
      {"[capability.responses]\nreasoning_effort = [\"high\", \"low\"]\n",
       "reasoning_effort must be nonempty, unique, and in increasing semantic order", "capability.responses.reasoning_effort"},
      {"[backend]\nEndpoint = \"x\"\n",
       "unknown field `Endpoint`, expected one of `endpoint`, `model`, `kind`, `api_key_env`, `api_key_file`", "backend"},
      {"[backend]\n\"\" = 1\n",
       "unknown field ``, expected one of `endpoint`, `model`, `kind`, `api_key_env`, `api_key_file`", "backend"},
      {"[capability]\nthinking = true\n",
       "unknown field `thinking`, expected one of `emits_leading_reasoning`, `thinking_default`, `reasoning_content_field`, "
       "`reasoning_replay_scope`, `chat_completions`, `responses`",
       "capability"},
      {"[permissions]\nprompt_default = \"back\"\n", "prompt_default must be allow_once or deny", "permissions.prompt_default"},
      {"[permissions]\nmcp_net_prompt_default = \"exit\"\n",
       "mcp_net_prompt_default must name a permission decision, not back or exit", "permissions.mcp_net_prompt_default"},
      {"[[api_surface.language_packs]]\nname = 'rust'\nextensions = []\nsymbols = []\n[[api_surface.language_packs]]\n"
       "name = 'go'\nsymbols = []\n",
       "missing field `extensions`", "api_surface.language_packs"},
      {"[packs.rust]\nname = 'rust'\nextensions = ['rs']\nsymbols = [['fn']]\n",
       "invalid length 1, expected struct SymbolRule with 2 elements", "packs.rust.symbols"},
      {"[packs]\nrust = ['rust']\n", "invalid length 2, expected struct LanguagePack with 5 elements", "packs.rust"},
      {"packs = [1]\n", "invalid type: sequence, expected a map", "packs"},
      {"[semantic]\ntop_k = \"5\"\n", "invalid type: string \"5\", expected usize", "semantic.top_k"},
  };
  for (const Case& c : cases) {
    toml::Document doc = document(c.text);
    auto d = read_sample(doc);
    ASSERT_FALSE(d.has_value()) << c.text;
    EXPECT_EQ(d.error().message(), c.message) << c.text;
    toml::Node node = tree(c.text);
    auto t = read_sample(node);
    ASSERT_FALSE(t.has_value()) << c.text;
    EXPECT_EQ(t.error().render(), c.message + "\nin `" + c.path + "`\n") << c.text;
    // Only the presence of a position is checked here; the exact line and column are tested below.
    EXPECT_TRUE(d.error().position().has_value()) << c.text;
  }
}

TEST(ConfigRecords, ErrorsPointAtTheirValueOrKey) {
  toml::Document doc = document("[backend]\nmodel = 'm'\nEndpoint = \"x\"\n");
  auto r = read_sample(doc);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(rendered(r.error(), doc).substr(0, 38), "TOML parse error at line 3, column 1\n ");
  // A missing field points at the record's table.
  toml::Document missing = document("x = 1\n[packs.go]\nname = 'go'\n");
  auto m = read_sample(missing);
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().message(), "missing field `extensions`");
  // The carets cover all ten characters of the [packs.go] header.
  EXPECT_EQ(rendered(m.error(), missing),
            "TOML parse error at line 2, column 1\n  |\n2 | [packs.go]\n  | ^^^^^^^^^^\nmissing field `extensions`\n");
}

// In a document a datetime reaches a record as a table with the one key
// `$__toml_private_datetime`, so each record's unknown-key policy decides the outcome.
TEST(ConfigRecords, DateTimeWhereARecordIsExpected) {
  const std::string text = "backend = 1979-05-27\nsemantic = 1979-05-27\n";
  toml::Document doc = document(text);
  auto d = read_sample(doc);
  ASSERT_FALSE(d.has_value());
  // backend refuses unknown keys, and sorts before semantic, so its refusal is the error reported.
  EXPECT_EQ(d.error().message(),
            "unknown field `$__toml_private_datetime`, expected one of `endpoint`, `model`, `kind`, `api_key_env`, "
            "`api_key_file`");
  toml::Document ignoring = document("semantic = 1979-05-27\n");
  auto s = read_sample(ignoring);
  ASSERT_TRUE(s.has_value());
  // semantic skips unknown keys, so the datetime reads as an all-default SemanticConfig.
  EXPECT_EQ(*s->semantic, SemanticConfig{});
  toml::Document required = document("[packs]\ngo = 1979-05-27\n");
  // A LanguagePack needs a name, so the same table fails on the missing field.
  EXPECT_EQ(outcome(read_sample(required)), "missing field `name`");
  toml::Document named = document("packs = 1979-05-27\n");
  // packs is a map, not a record, so the datetime there is a type error on a string.
  EXPECT_EQ(outcome(read_sample(named)), "invalid type: string \"1979-05-27\", expected struct LanguagePack");
  toml::Node node = tree("semantic = 1979-05-27\n");
  // The tree flavour sees the datetime only as a string, so even semantic fails.
  EXPECT_EQ(outcome(read_sample(node)), "invalid type: string \"1979-05-27\", expected struct SemanticConfig");
}

TEST(ConfigRecords, DefaultsOptionalsAndIgnoredKeys) {
  // Top_K and extra are unknown to semantic and are skipped; the bare
  // [capability.chat_completions] header makes a default sub-record; mcp_net_prompt_default uses
  // the one-key table form; max_block_chars is the largest unsigned 64-bit value.
  const std::string text =
      "[semantic]\nTop_K = 'ignored'\nextra = { deep = [[1], { x = 1 }] }\n"
      "[capability.chat_completions]\n"
      "[permissions]\nprompt_default = 'deny'\nmcp_net_prompt_default = { deny_always = {} }\nnet = ['a', 'b']\n"
      "[api_surface]\nmax_block_chars = 18446744073709551615\n";
  toml::Document doc = document(text);
  auto r = read_sample(doc);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(*r->semantic, SemanticConfig{});
  EXPECT_EQ(r->semantic->embedding_model, "nomic-embed-text");
  ASSERT_TRUE(r->capability.has_value());
  EXPECT_EQ(r->capability->chat_completions, ChatCompletionsCapability{});
  EXPECT_FALSE(r->capability->responses.has_value());
  // preset is not in the text, so it keeps its default.
  EXPECT_EQ(r->permissions->preset, PermissionPreset::WorkspaceDev);
  EXPECT_EQ(r->permissions->prompt_default, PermissionDecision::Deny);
  EXPECT_EQ(r->permissions->mcp_net_prompt_default, PermissionDecision::DenyAlways);
  EXPECT_EQ(r->permissions->net, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r->api_surface->max_block_chars, 18446744073709551615u);
  // Only max_block_chars was set; floor_chars keeps its default of 2000.
  EXPECT_EQ(r->api_surface->floor_chars, 2000u);
  EXPECT_FALSE(r->merge.has_value());
  // The value tree cannot hold the large number; the rest reads the same.
  toml::Node node = tree(text.substr(0, text.find("[api_surface]")));
  auto t = read_sample(node);
  ASSERT_TRUE(t.has_value()) << t.error().message();
  // Whole sections are compared, so every field of the tree result must match the document result.
  EXPECT_EQ(t->permissions, r->permissions);
  EXPECT_EQ(t->capability, r->capability);
}

// An alias and its canonical name fill one field, and field lookup through match_key yields an
// index.
TEST(ConfigRecords, AliasesAndDuplicateFields) {
  using Ignoring = Timeouts<false>;
  using Rejecting = Timeouts<true>;
  Single both("{ request_timeout_secs = 1, requestTimeoutSecs = 2 }");
  // Naming one field twice, once by alias, is a duplicate in both flavours, even for a record that
  // skips unknown keys.
  EXPECT_EQ(outcome(RecordOf<Ignoring>::read<DocumentFlavour>(both.value())), "duplicate field `request_timeout_secs`");
  EXPECT_EQ(outcome(RecordOf<Ignoring>::read<TreeFlavour>(both.tree_value())), "duplicate field `request_timeout_secs`");
  Single alias("{ requestTimeoutSecs = 2 }");
  EXPECT_EQ(RecordOf<Ignoring>::read<DocumentFlavour>(alias.value())->request_timeout_secs, 2u);
  Single unknown("{ timeout = 2 }");
  EXPECT_EQ(outcome(RecordOf<Rejecting>::read<DocumentFlavour>(unknown.value())),
            "unknown field `timeout`, expected one of `requestTimeoutSecs`, `request_timeout_secs`, `other`");
  // The skipping record reads the same text with request_timeout_secs left absent.
  EXPECT_EQ(outcome(RecordOf<Ignoring>::read<DocumentFlavour>(unknown.value())), "ok");
  // match_key gives the field's index: the alias maps to field 0.
  EXPECT_EQ(*Rejecting::spec().match_key("requestTimeoutSecs"), 0u);
  // Keys match case-sensitively, so "Other" misses and the skipping two-field record gives 2, one
  // past its last field.
  EXPECT_EQ(*Ignoring::spec().match_key("Other"), 2u);
  // api_key_file is fifth in backend's field order: endpoint, model, kind, api_key_env,
  // api_key_file.
  EXPECT_EQ(*match_backend_ref_key("api_key_file"), 4u);
  // chat completions capability refuses unknown keys, so a miss comes back as the refusal error.
  EXPECT_EQ(outcome(match_chat_completions_capability_key("x")),
            "unknown field `x`, expected one of `cognition`, `chat_template_kwargs`, `parallel_tool_calls`, "
            "`bounded_reasoning_continuation`");
  EXPECT_EQ(*match_capability_key("responses"), 5u);
  // Records that ignore unknown keys give one past their last field, the empty key included.
  EXPECT_EQ(*match_tool_permissions_key("mcp_net_prompt_default"), 5u);
  EXPECT_EQ(*match_tool_permissions_key("Preset"), 6u);
  EXPECT_EQ(*match_semantic_config_key(""), 6u);
  EXPECT_EQ(*match_context_features_key("scheduled"), 5u);
  EXPECT_EQ(*match_api_surface_config_key("language-packs"), 6u);
  EXPECT_EQ(*match_language_pack_key("symbols"), 4u);
  EXPECT_EQ(*match_symbol_rule_key("kind"), 1u);
  EXPECT_EQ(*match_merge_config_key("arrays"), 0u);
  // backend refuses unknown keys, the empty key included.
  EXPECT_EQ(outcome(match_backend_ref_key("")),
            "unknown field ``, expected one of `endpoint`, `model`, `kind`, `api_key_env`, `api_key_file`");
  EXPECT_EQ(outcome(match_responses_capability_key("effort")), "unknown field `effort`, expected `reasoning_effort`");
}

// A record with one required string field, for the length message of an empty positional form.
struct Single1 {
  std::string only;
  static const RecordSpec<Single1>& spec() {
    static const RecordSpec<Single1> spec{"Single1", {field<&Single1::only, String>("only", Presence::Required)}};
    return spec;
  }
};

TEST(ConfigRecords, PositionalForm) {
  Single none("[]");
  // An empty array gives no element for the required field, and the message counts the one element
  // expected.
  EXPECT_EQ(outcome(RecordOf<Single1>::read<DocumentFlavour>(none.value())),
            "invalid length 0, expected struct Single1 with 1 element");
  // Elements fill fields in order: 'rust' is the name, ['rs'] the extensions, and ['^fn',
  // 'function'] a symbol rule whose second element is its kind; the sixth element has no field.
  Single pack("['rust', ['rs-alias'], ['rs'], [], [['^fn', 'function']], 'surplus']");
  auto r = RecordOf<LanguagePack>::read<DocumentFlavour>(pack.value());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->extensions, std::vector<std::string>{"rs"});
  EXPECT_EQ(r->symbols.at(0).kind, "function");
  // The surplus sixth element that the document flavour ignored makes the tree flavour fail.
  EXPECT_EQ(outcome(RecordOf<LanguagePack>::read<TreeFlavour>(pack.tree_value())),
            "invalid length 6, expected fewer elements in array");
  Single empty("[]");
  EXPECT_EQ(outcome(RecordOf<LanguagePack>::read<DocumentFlavour>(empty.value())),
            "invalid length 0, expected struct LanguagePack with 5 elements");
  Single one("[1]");
  // The one element goes to MergeConfig's only field, arrays, and an integer is neither a string
  // nor a table.
  EXPECT_EQ(outcome(RecordOf<MergeConfig>::read<DocumentFlavour>(one.value())), "wanted string or table");
}

}  // namespace
}  // namespace dorv_core::config
