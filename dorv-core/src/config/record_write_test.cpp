/*
 * Checks writing config records out: RecordOf<R>::write builds a toml::Node table, or a
 * json::Value dump, from a record. expect_round_trip writes a record, reads the tree back with
 * TreeFlavour and requires an equal record, and the tests then look into the written tree. They
 * pin down which keys are written (absent optionals are left out, while some records write every
 * key), how enum values are spelled as words, how sets come out ordered, and that an unsigned
 * 64-bit value above the signed range fails with an error. The JSON dump instead holds every
 * field, an absent one as null, and keeps the full unsigned range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dorv-core/src/config/adjudication_settings.hpp"
#include "dorv-core/src/config/backend_config.hpp"
#include "dorv-core/src/config/backend_ref.hpp"
#include "dorv-core/src/config/bundle.hpp"
#include "dorv-core/src/config/capability.hpp"
#include "dorv-core/src/config/caveats.hpp"
#include "dorv-core/src/config/config.hpp"
#include "dorv-core/src/config/context_sections.hpp"
#include "dorv-core/src/config/crew.hpp"
#include "dorv-core/src/config/dgx_config.hpp"
#include "dorv-core/src/config/loadout.hpp"
#include "dorv-core/src/config/merge_config.hpp"
#include "dorv-core/src/config/providers.hpp"
#include "dorv-core/src/config/tool_permissions.hpp"
#include "dorv-core/src/config/tui_config.hpp"

namespace dorv_core::config {
namespace {

template <class R>
Written<toml::Node> write(const R& record) {
  // The template keyword is needed because write is a member template of a dependent type.
  return RecordOf<R>::template write<toml::Node>(record);
}

// Written, then read back from the written tree: the same record.
template <class R>
void expect_round_trip(const R& record) {
  auto tree = write(record);
  ASSERT_TRUE(tree.has_value()) << tree.error();
  // The read is given a separate copy of the written tree, so the tree that write returned is not
  // the one read.
  toml::Node copy = *tree;
  auto back = RecordOf<R>::template read<TreeFlavour>(copy);
  ASSERT_TRUE(back.has_value()) << back.error().render();
  // The spec's name in the failure message tells which record failed to come back equal.
  EXPECT_TRUE(*back == record) << R::spec().name;
}

// Keys in the table's stored order; the tests below expect them sorted, as in
// reasoning_content_field, responses, thinking_default.
std::vector<std::string> keys(const toml::Node& table) {
  std::vector<std::string> out;
  for (const auto& e : table.table) out.push_back(e.key);
  return out;
}

TEST(ConfigRecordWrite, CapabilityRoundTrips) {
  Capability empty;
  Capability some;
  some.thinking_default = false;
  // An empty string and a keyless sub-record are present values and must still be written.
  some.reasoning_content_field = "";
  some.responses = ResponsesCapability{};
  Capability full;
  full.emits_leading_reasoning = true;
  full.thinking_default = true;
  full.reasoning_content_field = "reasoning";
  full.reasoning_replay_scope = ReasoningReplayScope::CurrentUserTurn;
  // All four booleans are written, false ones included, so chat_completions has four keys below.
  full.chat_completions = ChatCompletionsCapability{true, false, true, false};
  full.responses = ResponsesCapability{std::vector{ReasoningEffort::Low, ReasoningEffort::High}};
  for (const Capability& c : {empty, some, full}) expect_round_trip(c);

  // Only what is present is written; a present record without keys is an empty table.
  EXPECT_TRUE(write(empty)->table.empty());
  const toml::Node partial = *write(some);
  EXPECT_EQ(keys(partial), (std::vector<std::string>{"reasoning_content_field", "responses", "thinking_default"}));
  // responses was set to a default record, so it is written as an empty table rather than left
  // out.
  EXPECT_TRUE(partial.find("responses")->table.empty());
  const toml::Node all = *write(full);
  // Enum values are written as lowercase words joined by underscores.
  EXPECT_EQ(all.find("reasoning_replay_scope")->string, "current_user_turn");
  EXPECT_EQ(all.find("responses")->find("reasoning_effort")->array.at(1).string, "high");
  EXPECT_EQ(all.find("chat_completions")->table.size(), 4u);
}

TEST(ConfigRecordWrite, AdjudicationSettingsRoundTrip) {
  AdjudicationSettings defaults;
  AdjudicationSettings changed;
  changed.composition_enabled = true;
  // This is the largest signed 64-bit value, the most a written integer can hold.
  changed.timeout_ms = 9223372036854775807ull;
  changed.max_output_tokens = 4294967295u;
  changed.system_instruction = "be brief";
  // A newline and double quotes inside a text must survive the round trip unchanged.
  changed.instruction = "line one\nline \"two\"\n";
  changed.nudge = "";
  for (const AdjudicationSettings& a : {defaults, changed}) expect_round_trip(a);
  // Every key is always written, the empty texts included.
  EXPECT_EQ(write(defaults)->table.size(), 13u);
  EXPECT_EQ(write(changed)->find("nudge")->string, "");
  // An unsigned 64-bit value beyond the signed range cannot be written.
  changed.total_timeout_ms = 9223372036854775808ull;
  EXPECT_EQ(write(changed).error(), "u64 value was too large");
}

TEST(ConfigRecordWrite, SectionRecordsRoundTrip) {
  BackendConfig backend;
  backend.name = "gpu";
  backend.slots = 4;
  backend.model = "m";
  backend.model_path = "/models/m.gguf";
  // Duplicate tiers are kept in order and must read back the same.
  backend.tiers = {Tier::Review, Tier::Fast, Tier::Fast};
  backend.kind = BackendKind::Anthropic;
  backend.api = OpenAiApi::Responses;
  backend.api_key_file = "key";
  backend.api_key_env = "KEY";
  backend.serving = ServingMode::Instance;
  backend.managed = ManagedMode::Dedicated;
  backend.engine = BackendEngine::LlamaCpp;
  backend.host = "h";
  backend.coexist = false;
  backend.ram_gib = 23.5;
  backend.card = "c";
  backend.capability = Capability{};
  backend.provenance = BackendProvenance{"probe", std::nullopt, true};
  expect_round_trip(backend);
  // Each record is also round-tripped with all defaults, where most optional keys are left out.
  expect_round_trip(BackendConfig{});

  TuiConfig tui;
  tui.prompt = "> ";
  tui.gutter = 65535;
  tui.edit_mode = EditMode::Vi;
  tui.color = ColorMode::Mono;
  tui.num_ctx = 0;
  tui.keep_alive = "";
  tui.permissions.prompt_default = PermissionDecision::Deny;
  tui.permissions.net = {"example.org"};
  // Duplicate hosts are kept, not folded, by the round trip.
  tui.mcp_allow_insecure_hosts = {"a", "a"};
  tui.allow_shell_commands = false;
  expect_round_trip(tui);
  expect_round_trip(TuiConfig{});

  DgxConfig dgx;
  dgx.active_node = "";
  dgx.active_endpoint = DgxEndpoint::InCluster;
  // The second node is all defaults, so entries with and without optional keys sit in one array.
  dgx.nodes = {DgxNode{"n1", "http://n1:11434", std::nullopt, std::nullopt, "v", "ssh", std::nullopt}, DgxNode{}};
  dgx.formations = {DgxFormation{"f", "m", DgxEndpoint::Vllm}};
  expect_round_trip(dgx);
  expect_round_trip(DgxConfig{});

  Crew crew;
  crew.planner = "p";
  crew.loop = "l";
  crew.role_timeout_secs = 0;
  crew.budgets = CrewBudgets{3, std::nullopt, 0, {"migrations", "migrations"}};
  expect_round_trip(crew);
  expect_round_trip(CrewBudgets{});

  CrewPolicyConfig policy;
  policy.clamp.fs_read.only = std::set<std::string>{"src", "docs"};
  policy.clamp.max_calls.at_most = 0;
  // An empty set of generations is still a present value and must not read back as the default.
  policy.clamp.valid_for_generation.only = std::set<std::uint64_t>{};
  expect_round_trip(policy);
  expect_round_trip(CrewPolicyConfig{});

  Loadout loadout;
  loadout.kit = "k";
  loadout.settings = LoadoutSettings{4294967295u, "plain"};
  expect_round_trip(loadout);
  expect_round_trip(Loadout{});

  BundleConfig bundle;
  bundle.about = "";
  bundle.applies_to = {"frontend"};
  // Keys differing only in case are distinct map entries, and both survive.
  bundle.families = {{"Web", "w"}, {"web", ""}};
  expect_round_trip(bundle);
  expect_round_trip(BundleConfig{});

  expect_round_trip(ProviderConfig{"p", "cmd --flag", "m", {"HOME"}, {Tier::Complex}});
  // Empty command, nullopt model and empty lists together.
  expect_round_trip(ProviderConfig{"p", "", std::nullopt, {}, {}});
  ModelTuning tuning;
  tuning.model = "m";
  tuning.num_ctx = 8192;
  tuning.real_context_discovery = false;
  tuning.max_tool_rounds = 0;
  tuning.overflow_retry = OverflowRetry::ThinkingOff;
  expect_round_trip(tuning);

  ToolPermissions permissions;
  permissions.preset = PermissionPreset::Custom;
  permissions.extra_exec = {"make"};
  permissions.prompt = true;
  permissions.mcp_net_prompt_default = PermissionDecision::DenyPermanent;
  expect_round_trip(permissions);
  BackendRef ref;
  ref.kind = BackendKind::OpenAi;
  ref.api_key_env = "K";
  expect_round_trip(ref);
  expect_round_trip(MergeConfig{ArrayMergeMode::Append});
  SemanticConfig semantic;
  semantic.embeddings_api = BackendKind::Embedded;
  semantic.top_k = 0;
  expect_round_trip(semantic);
  ApiSurfaceConfig surface;
  surface.language_packs = {LanguagePack{"c", {"h"}, {".c"}, {}, {SymbolRule{"^int", "fn"}}}};
  surface.max_block_chars = 9;
  expect_round_trip(surface);
}

TEST(ConfigRecordWrite, MarksAndWords) {
  BackendConfig backend;
  // A default backend writes only these three keys; endpoint is written even as an empty string.
  EXPECT_EQ(keys(*write(backend)), (std::vector<std::string>{"endpoint", "name", "tiers"}));
  backend.slots = 2;
  backend.engine = BackendEngine::LlamaCpp;
  backend.kind = BackendKind::OpenAi;
  backend.api = OpenAiApi::ChatCompletions;
  const toml::Node b = *write(backend);
  EXPECT_EQ(b.find("slots")->integer, 2);
  EXPECT_EQ(b.find("engine")->string, "llamacpp");
  EXPECT_EQ(b.find("kind")->string, "openai");
  EXPECT_EQ(b.find("api")->string, "chat_completions");
  EXPECT_EQ(b.find("endpoint")->string, "");

  // A NaN with its sign bit set goes in; the written value is NaN with the sign bit clear.
  backend.ram_gib = -std::numeric_limits<double>::quiet_NaN();
  const toml::Node nan = *write(backend);
  EXPECT_TRUE(std::isnan(nan.find("ram_gib")->floating));
  EXPECT_FALSE(std::signbit(nan.find("ram_gib")->floating));

  ToolPermissions permissions;
  // A default ToolPermissions writes three keys; prompt_default appears only once it is set.
  EXPECT_EQ(keys(*write(permissions)), (std::vector<std::string>{"mcp_net_prompt_default", "preset", "prompt"}));
  permissions.prompt_default = PermissionDecision::AllowOnce;
  EXPECT_EQ(write(permissions)->find("prompt_default")->string, "allow_once");

  const toml::Node clamp = *write(CrewPolicyConfig{});
  // Each scope left at its default is written as the word "all", and max_calls as "unlimited".
  for (const char* key : {"fs_read", "fs_write", "exec", "net", "valid_for_generation"})
    EXPECT_EQ(clamp.find("clamp")->find(key)->string, "all") << key;
  EXPECT_EQ(clamp.find("clamp")->find("max_calls")->string, "unlimited");

  Caveats caveats;
  // Sets are written in byte order, so "B" comes before "a" and "b": B, a, b.
  caveats.net.only = std::set<std::string>{"b", "a", "B"};
  caveats.valid_for_generation.only = std::set<std::uint64_t>{9223372036854775807ull, 1};
  const toml::Node c = *write(caveats);
  const auto& net = c.find("net")->find("only")->array;
  ASSERT_EQ(net.size(), 3u);
  EXPECT_EQ(net[0].string, "B");
  EXPECT_EQ(net[2].string, "b");
  // Numbers are ordered too: 1 first, then the signed maximum at index 1.
  EXPECT_EQ(c.find("valid_for_generation")->find("only")->array[1].integer, INT64_MAX);
  caveats.max_calls.at_most = 9223372036854775808ull;
  // A count one past the signed maximum cannot be written, as with other unsigned fields.
  EXPECT_EQ(write(caveats).error(), "u64 value was too large");

  DgxConfig dgx;
  // A default DgxConfig writes only active_endpoint.
  EXPECT_EQ(keys(*write(dgx)), (std::vector<std::string>{"active_endpoint"}));
  BundleConfig bundle;
  EXPECT_TRUE(write(bundle)->table.empty());
  CrewBudgets budgets;
  EXPECT_TRUE(write(budgets)->table.empty());
  TuiConfig tui;
  EXPECT_EQ(write(tui)->table.size(), 33u - 10u);  // nine optional fields and the empty host list left out
}

// A full configuration round-trips with many sections set to their defaults, then two bad values
// show which error writing reports.
TEST(ConfigRecordWrite, WholeConfigurationRoundTrips) {
  Config config = default_config();
  config.default_tier_order = {};
  SmartHarnessConfig harness;
  harness.frame_dir = "/var/frames";
  harness.adjudication.timeout_ms = 1000;
  config.smart_harness = harness;
  config.tui = TuiConfig{};
  config.crew = CrewPolicyConfig{};
  config.plan = PlanConfig{};
  config.pricing = PricingConfig{};
  config.skills = SkillsConfig{};
  config.mcp_servers.push_back(McpServerEntry{});
  // A secret given only by file is written as a table whose one key is file.
  config.mcp_servers.back().env["K"] = SecretValue{SecretRef{std::nullopt, "f", std::nullopt}};
  // The scope word None is written as "none".
  config.permission_presets["none"].fs_read = ScopeSpec{ScopeWord::None};
  config.initiative = InitiativeConfig{};
  expect_round_trip(config);
  const toml::Node tree = *write(config);
  // Nested adjudication settings write all 13 keys, as they do on their own.
  EXPECT_EQ(tree.find("smart_harness")->find("adjudication")->table.size(), 13u);
  EXPECT_TRUE(tree.find("pricing")->table.empty());
  EXPECT_TRUE(tree.find("skills")->table.empty());
  EXPECT_TRUE(tree.find("initiative")->find("families")->table.empty());
  EXPECT_EQ(keys(*tree.find("mcp_servers")->array[0].find("env")->find("K")), (std::vector<std::string>{"file"}));
  EXPECT_EQ(tree.find("permission_presets")->find("none")->find("fs_read")->string, "none");
  EXPECT_EQ(tree.find("crew")->find("clamp")->find("max_calls")->string, "unlimited");

  // The byte 0xff is not valid UTF-8, so writing a path from it fails.
  config.smart_harness->model_path = std::string("bad\xff");
  EXPECT_EQ(write_config_table(config).error(), "path contains invalid UTF-8 characters");
  // Values are visited in writing order: a backend comes before the smart harness.
  config.backends[0].slots = 9223372036854775808ull;
  EXPECT_EQ(write_config_table(config).error(), "u64 value was too large");
}

// The dump holds every field: an absent one as null, numbers as held.
TEST(ConfigRecordWrite, DumpHoldsEveryField) {
  BackendConfig backend;
  // The largest unsigned 64-bit value, which the TOML tree could not hold, is written exactly.
  backend.slots = 18446744073709551615ull;
  // An infinite float appears in the dump as the string "inf".
  backend.ram_gib = INFINITY;
  auto d = RecordOf<BackendConfig>::write<json::Value>(backend);
  ASSERT_TRUE(d.has_value());
  // 19 keys: every field of BackendConfig, set or not.
  EXPECT_EQ(d->as_object()->size(), 19u);
  EXPECT_EQ(json::write(*d->find("slots")), "18446744073709551615");
  EXPECT_EQ(*d->find("ram_gib")->as_string(), "inf");
  EXPECT_TRUE(d->find("model")->is_null());
}

}  // namespace
}  // namespace dorv_core::config
