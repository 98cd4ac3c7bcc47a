/*
 * Checks the readers of caveat records, caveat scopes, generation scopes, call allowances and
 * adjudication settings against the exact error texts they produce. Each input is parsed once by
 * `Single`. Its document node and its value-tree form are then read separately. Both forms must
 * give the same outcome, except in the cases whose third expectation shows where the tree reader
 * reports a different fault. The last test also checks where an error points: its rendered line
 * and column, its key path and its byte span.
 */
#include <gtest/gtest.h>

#include "dorv-core/src/config/adjudication_settings.hpp"
#include "dorv-core/src/config/caveats.hpp"
#include "dorv-core/src/config/config_test_support.hpp"

namespace dorv_core::config {
namespace {

using testing::document;
using testing::outcome;
using testing::rendered;
using testing::Single;

// A document body with each of the six caveat keys at its unit word, one key per line;
// PositionsAndPaths cuts it just before `max_calls`.
const std::string kAll = "fs_read = \"all\"\nfs_write = \"all\"\nexec = \"all\"\nnet = \"all\"\n"
                         "max_calls = \"unlimited\"\nvalid_for_generation = \"all\"\n";

// Reads `value` in both forms; `tree` empty means the same outcome as the document.
void both(const std::string& value, const std::string& doc, const std::string& tree = "") {
  Single s(value);
  EXPECT_EQ(outcome(read_caveats_from_document(s.value())), doc) << value;
  // An empty `tree` stands for "same as the document", so no case can expect an empty outcome from
  // the tree reader alone.
  EXPECT_EQ(outcome(read_caveats_from_value(s.tree_value())), tree.empty() ? doc : tree) << value;
}

// The six keys holding their unit words, `key` holding `value` instead (left out when empty).
std::string with(const std::string& key, const std::string& value) {
  // Example: with("net", "") gives "{ fs_read = \"all\", fs_write = \"all\", exec = \"all\",
  // max_calls = \"unlimited\", valid_for_generation = \"all\" }", and with("", "") keeps all six
  // keys because no key equals "".
  std::string inline_table = "{ ";
  for (const char* k : {"fs_read", "fs_write", "exec", "net", "max_calls", "valid_for_generation"}) {
    std::string v = std::string(k) == "max_calls" ? "\"unlimited\"" : "\"all\"";
    if (k == key) v = value;
    // The separator is added only once something follows the opening "{ " (size 2), so the first
    // pair gets no leading comma.
    if (!v.empty()) inline_table += std::string(inline_table.size() > 2 ? ", " : "") + k + " = " + v;
  }
  return inline_table + " }";
}

TEST(ConfigCaveats, KeysAndAbsentFields) {
  const char* keys[] = {"fs_read", "fs_write", "exec", "net", "max_calls", "valid_for_generation"};
  // Keys match to their position in the record's order, 0 through 5.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(*match_caveats_key(keys[i]), i);
  // Unknown or differently cased keys give 6, one past the last index, rather than an error;
  // compare match_adjudication_settings_key at 176.
  EXPECT_EQ(*match_caveats_key("Net"), 6u);
  EXPECT_EQ(*match_caveats_key(""), 6u);
  both(with("", ""), "ok");
  both(with("net", ""), "missing field `net`");
  both(with("fs_write", ""), "missing field `fs_write`");
  // Values are read before absent keys are looked for.
  both("{ fs_read = \"none\" }", "unknown variant `none`, expected `all` or `only`");
  // An unknown key with a nested value is passed over silently; the first absent key in record
  // order, `fs_write`, is the one reported.
  both("{ x = [1, { y = true }], fs_read = \"all\" }", "missing field `fs_write`");
  // The fault under the key that sorts first is reported.
  both("{ fs_read = \"none\", exec = 2 }", "wanted string or table", "invalid type: unit variant, expected string only");
}

TEST(ConfigCaveats, RecordForms) {
  // A six-element array is read by position as the record.
  both("[\"all\", \"all\", \"all\", \"all\", \"unlimited\", \"all\"]", "ok");
  both("[\"all\", \"all\", \"all\", \"all\"]", "invalid length 4, expected struct Caveats with 6 elements");
  both("[]", "invalid length 0, expected struct Caveats with 6 elements");
  // The document reader accepts a seventh trailing element, while the tree reader rejects the
  // array's length.
  both("[\"all\", \"all\", \"all\", \"all\", \"unlimited\", \"all\", 7]", "ok",
       "invalid length 7, expected fewer elements in array");
  both("5", "invalid type: integer `5`, expected struct Caveats");
  // The document reader sees a datetime as a table lacking `fs_read`, while the tree reader sees
  // it as a string.
  both("1979-05-27", "missing field `fs_read`", "invalid type: string \"1979-05-27\", expected struct Caveats");
}

TEST(ConfigCaveats, ScopeShapes) {
  struct Case {
    std::string value;
    std::string document;
    std::string tree;  // empty: as document
  };
  // Builds the error text for a scope word outside `all` and `only`.
  auto unknown_word = [&](const std::string& w) { return "unknown variant `" + w + "`, expected `all` or `only`"; };
  const Case cases[] = {
      {"\"all\"", "ok", ""},
      {"{ all = {} }", "ok", ""},
      {"{ all = [] }", "ok", ""},
      {"{ all = 1 }", "expected table, found integer", ""},
      {"{ all = [1] }", "expected empty array", ""},
      {"{ all = { a = 1 } }", "expected empty table", ""},
      {"{ only = [] }", "ok", ""},
      {"{ only = [\"b\", \"a\", \"b\"] }", "ok", ""},
      {"{ only = \"a\" }", "invalid type: string \"a\", expected a sequence", ""},
      {"{ only = [1] }", "invalid type: integer `1`, expected a string", ""},
      {"\"only\"", "invalid type: unit variant, expected newtype variant", ""},
      {"\"none\"", unknown_word("none"), ""},
      {"\"ALL\"", unknown_word("ALL"), ""},
      {"{ none = [] }", unknown_word("none"), ""},
      {"{ all = {}, only = [] }", "wanted exactly 1 element, more than 1 element", ""},
      {"{}", "wanted exactly 1 element, found 0 elements", ""},
      {"1", "wanted string or table", "invalid type: unit variant, expected string only"},
      {"[\"all\"]", "wanted string or table", "invalid type: unit variant, expected string only"},
  };
  for (const Case& c : cases) {
    Single s(c.value);
    EXPECT_EQ(outcome(read_caveat_scope_from_document(s.value())), c.document) << c.value;
    EXPECT_EQ(outcome(read_caveat_scope_from_value(s.tree_value())), c.tree.empty() ? c.document : c.tree) << c.value;
  }
  // Duplicates collapse and the set sorts its members, so ["b","a","b","ab"] becomes
  // {"a","ab","b"}; the tree reader must give an equal scope.
  Single set("{ only = [\"b\", \"a\", \"b\", \"ab\"] }");
  CaveatScope<std::string> scope = *read_caveat_scope_from_document(set.value());
  EXPECT_EQ(scope.only, (std::set<std::string>{"a", "ab", "b"}));
  EXPECT_EQ(*read_caveat_scope_from_value(set.tree_value()), scope);
  Single all("\"all\"");
  // The `all` scope is held as an empty `only`.
  EXPECT_FALSE(read_caveat_scope_from_document(all.value())->only.has_value());

  Single generations("{ only = [3, 1, 3] }");
  // Generation scopes hold numbers: [3, 1, 3] becomes {1, 3}.
  EXPECT_EQ(read_generation_scope_from_document(generations.value())->only, (std::set<std::uint64_t>{1, 3}));
  Single text_generation("{ only = [\"1\"] }");
  // The tree reader will not take a numeric string for a generation.
  EXPECT_EQ(outcome(read_generation_scope_from_value(text_generation.tree_value())),
            "invalid type: string \"1\", expected u64");
}

TEST(ConfigCaveats, CallAllowanceShapes) {
  struct Case {
    std::string value;
    std::string outcome;
  };
  // `at_most` takes any u64 including 0; negative and fractional numbers are refused. The bare
  // word `at_most` is refused because it needs a value.
  const Case cases[] = {
      {"\"unlimited\"", "ok"},
      {"{ unlimited = {} }", "ok"},
      {"{ at_most = 0 }", "ok"},
      {"{ at_most = -1 }", "invalid value: integer `-1`, expected u64"},
      {"{ at_most = 1.5 }", "invalid type: floating point `1.5`, expected u64"},
      {"\"at_most\"", "invalid type: unit variant, expected newtype variant"},
      {"\"limited\"", "unknown variant `limited`, expected `unlimited` or `at_most`"},
  };
  for (const Case& c : cases) {
    Single s(c.value);
    EXPECT_EQ(outcome(read_call_allowance_from_document(s.value())), c.outcome) << c.value;
    EXPECT_EQ(outcome(read_call_allowance_from_value(s.tree_value())), c.outcome) << c.value;
  }
  Single three("{ at_most = 3 }");
  // A limited allowance holds its count in `at_most`; `unlimited` leaves it empty (130).
  EXPECT_EQ(read_call_allowance_from_value(three.tree_value())->at_most, 3u);
  Single unlimited("\"unlimited\"");
  EXPECT_FALSE(read_call_allowance_from_document(unlimited.value())->at_most.has_value());
}

TEST(ConfigCaveats, PositionsAndPaths) {
  const std::string text = "[clamp]\n" + kAll.substr(0, kAll.find("max_calls")) +
                           "max_calls = { at_most = -2 }\nvalid_for_generation = \"all\"\n";
  toml::Document doc = document(text);
  auto r = read_caveats_from_document(doc.root.find("clamp")->value);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(rendered(r.error(), doc),
            "TOML parse error at line 6, column 25\n  |\n6 | max_calls = { at_most = -2 }\n  |                         ^^\n"
            "invalid value: integer `-2`, expected u64\n");
  // The path names the key under which the fault lies, relative to the table handed to the reader.
  EXPECT_EQ(r.error().path(), std::vector<std::string>{"max_calls"});
  // An unknown word as a table key points at the key.
  toml::Document key_doc = document("v = { Only = [] }\n");
  auto k = read_caveat_scope_from_document(key_doc.root.entries[0].value);
  ASSERT_FALSE(k.has_value());
  // "v = { " is six bytes, so the key "Only" spans bytes 6 to 10 of the text.
  EXPECT_EQ(k.error().position(), (toml::Span{6, 10}));
}

TEST(ConfigAdjudicationSettings, DefaultsKeysAndRefusals) {
  Single empty("{}");
  AdjudicationSettings defaults = *read_adjudication_settings_from_document(empty.value());
  // An empty table reads to exactly the default-constructed settings.
  EXPECT_EQ(defaults, AdjudicationSettings{});
  EXPECT_FALSE(defaults.composition_enabled);
  EXPECT_EQ(defaults.composition_max_bytes, 262144u);
  EXPECT_EQ(defaults.timeout_ms, 30000u);
  EXPECT_EQ(defaults.max_calls, 64u);
  EXPECT_EQ(defaults.total_timeout_ms, 60000u);
  EXPECT_EQ(defaults.max_input_bytes, 65536u);
  EXPECT_EQ(defaults.max_output_bytes, 8192u);
  EXPECT_EQ(defaults.max_output_tokens, 4096u);
  EXPECT_EQ(defaults.initial_tool_bytes, 512u);
  EXPECT_EQ(defaults.system_instruction, "");

  Single some("{ timeout_ms = 5, system_instruction = \"be brief\", max_output_tokens = 7 }");
  // Only the keys present are replaced; `max_calls` keeps its default of 64.
  AdjudicationSettings s = *read_adjudication_settings_from_value(some.tree_value());
  EXPECT_EQ(s.timeout_ms, 5u);
  EXPECT_EQ(s.system_instruction, "be brief");
  EXPECT_EQ(s.max_output_tokens, 7u);
  EXPECT_EQ(s.max_calls, 64u);

  // The thirteen keys in record order, which puts `nudge` at index 12.
  const std::string keys =
      "one of `composition_enabled`, `composition_max_bytes`, `timeout_ms`, `max_calls`, `total_timeout_ms`, "
      "`max_input_bytes`, `max_output_bytes`, `max_output_tokens`, `initial_tool_bytes`, `system_instruction`, "
      "`instruction`, `navigation_instruction`, `nudge`";
  // Key matching is case-sensitive, and an unknown key is an error that lists every accepted key.
  EXPECT_EQ(outcome(match_adjudication_settings_key("Nudge")), "unknown field `Nudge`, expected " + keys);
  EXPECT_EQ(*match_adjudication_settings_key("nudge"), 12u);
  Single unknown("{ nudge = \"n\", extra = 1 }");
  // `extra` is refused even though the table's other key is valid.
  EXPECT_EQ(outcome(read_adjudication_settings_from_document(unknown.value())),
            "unknown field `extra`, expected " + keys);
  Single dt("1979-05-27");
  EXPECT_EQ(outcome(read_adjudication_settings_from_document(dt.value())),
            "unknown field `$__toml_private_datetime`, expected " + keys);
  Single tokens("{ max_output_tokens = 4294967296 }");
  // 4294967296 is 2^32, one more than the largest u32.
  EXPECT_EQ(outcome(read_adjudication_settings_from_value(tokens.tree_value())),
            "invalid value: integer `4294967296`, expected u32");
  Single wrong("true");
  EXPECT_EQ(outcome(read_adjudication_settings_from_document(wrong.value())),
            "invalid type: boolean `true`, expected struct AdjudicationSettings");
}

}  // namespace
}  // namespace dorv_core::config
