// The Python layer's record services that no Python function reaches yet: the session
// configuration's JSON forms and comparison, JSON numbers from canonical negatives, object
// building, varint prefixes and the canonical key and word matchers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "agent-harness-py/src/codec/cid_prefix.hpp"
#include "agent-harness-py/src/codec/frame_cbor.hpp"
#include "agent-harness-py/src/codec/json_map.hpp"
#include "agent-harness-py/src/codec/json_writer.hpp"
#include "agent-harness-py/src/codec/session_config.hpp"
#include "content-codec/canonical.hpp"

namespace agent_harness_py::codec {
namespace {

// The JSON written for a config read from `{}`: every field in declaration order, with absent
// optional values written as null and the admitted input set empty.
const char* kDefaults =
    "{\"authority\":\"local-session\",\"authority_context\":null,\"max_catalog_entries\":64,"
    "\"max_fetched_bytes\":4194304,\"max_dereferences\":32,\"max_navigation_calls\":8,\"max_retries\":2,"
    "\"max_elapsed_ms\":30000,\"max_history_nodes\":100000,\"max_record_bytes\":67108864,"
    "\"max_slice_bytes\":16384,\"auxiliary\":null,\"hermetic\":false,\"admitted_inputs\":[]}";

std::string written(const SessionConfig& c) {
  std::string out;
  write_session_config_json(c, out);
  return out;
}

// Success maps to the string "read", so each error case below compares a single string.
std::string error_of(std::string_view text) {
  auto r = session_config_from_json(text);
  return r ? std::string("read") : r.error().text();
}

TEST(SessionConfigJson, DefaultsAndRoundTrip) {
  // Blanks around the object are accepted, and every missing field takes its default.
  auto empty = session_config_from_json(" {} ");
  ASSERT_TRUE(empty);
  EXPECT_EQ(written(*empty), kDefaults);
  auto back = session_config_from_json(kDefaults);
  ASSERT_TRUE(back);
  // Reading the default text back yields a config that session_config_differs treats as equal to
  // the empty one.
  EXPECT_FALSE(session_config_differs(*back, *empty));

  // The positional form fills fields in declaration order, so a one-element array sets only
  // `authority` and leaves the rest at their defaults.
  auto positional = session_config_from_json("[\"me\"]");
  ASSERT_TRUE(positional);
  SessionConfig expected;
  expected.authority = "me";
  EXPECT_EQ(*positional, expected);

  // This text checks that the reader keeps 1.0 as a float, collapses the repeated "b" in
  // admitted_inputs into a set, and accepts the u64 maximum for max_elapsed_ms.
  auto full = session_config_from_json(
      "{\"authority_context\":{\"b\":1,\"a\":[1.0,-2]},\"auxiliary\":null,\"admitted_inputs\":[\"b\",\"a\",\"b\"],"
      "\"hermetic\":true,\"max_elapsed_ms\":18446744073709551615}");
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->authority_context.has_value());
  EXPECT_TRUE(full->auxiliary.is_null());
  EXPECT_EQ(full->admitted_inputs, (std::set<std::string>{"a", "b"}));
  // The writer puts the keys of authority_context in order, "a" before "b", even though "b" came
  // first in the input, and keeps the decimal point of 1.0.
  EXPECT_TRUE(written(*full).starts_with(
      "{\"authority\":\"local-session\",\"authority_context\":{\"a\":[1.0,-2],\"b\":1},"));
  // hermetic and admitted_inputs are the last two fields, and the set is written sorted with the
  // repeat gone.
  EXPECT_NE(written(*full).find("\"hermetic\":true,\"admitted_inputs\":[\"a\",\"b\"]}"), std::string::npos);

  // An explicit null for authority_context leaves it empty, the same as an absent one.
  auto null_context = session_config_from_json("{\"authority_context\":null}");
  ASSERT_TRUE(null_context);
  EXPECT_FALSE(null_context->authority_context.has_value());
}

// Each error text includes its position. In the duplicate case, column 30 is the closing quote of
// the second `max_retries` key. In "{} x", column 4 is the `x`. Empty input reports column 0.
TEST(SessionConfigJson, ReaderErrors) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"{\"max_retries\":1,\"max_retries\":2}", "duplicate field `max_retries` at line 1 column 30"},
      {"{\"x\":1}",
       "unknown field `x`, expected one of `authority`, `authority_context`, `max_catalog_entries`, "
       "`max_fetched_bytes`, `max_dereferences`, `max_navigation_calls`, `max_retries`, `max_elapsed_ms`, "
       "`max_history_nodes`, `max_record_bytes`, `max_slice_bytes`, `auxiliary`, `hermetic`, `admitted_inputs` "
       "at line 1 column 4"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{\"max_retries\":-1}", "invalid value: integer `-1`, expected usize at line 1 column 17"},
      {"{\"max_elapsed_ms\":1.5}", "invalid type: floating point `1.5`, expected u64 at line 1 column 21"},
      {"{\"hermetic\":1}", "invalid type: integer `1`, expected a boolean at line 1 column 13"},
      {"{\"admitted_inputs\":\"a\"}", "invalid type: string \"a\", expected a sequence at line 1 column 22"},
      {"\"x\"", "invalid type: string \"x\", expected struct SessionConfig at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  // Streaming c.text names the input whose error text differed.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

// auxiliary is compared as a JSON value: key order is ignored, but integer 1 and float 1.0 differ.
TEST(SessionConfigJson, Comparison) {
  auto a = *session_config_from_json("{\"auxiliary\":{\"x\":1,\"y\":[true]}}");
  auto b = *session_config_from_json("{\"auxiliary\":{\"y\":[true],\"x\":1}}");
  auto c = *session_config_from_json("{\"auxiliary\":{\"y\":[true],\"x\":1.0}}");
  EXPECT_FALSE(session_config_differs(a, b));
  EXPECT_TRUE(session_config_differs(a, c));
  auto d = *session_config_from_json("{\"max_slice_bytes\":1}");
  EXPECT_TRUE(session_config_differs(d, SessionConfig{}));
  auto e = *session_config_from_json("{\"authority_context\":1}");
  // A non-null authority_context differs from the default, which has none.
  EXPECT_TRUE(session_config_differs(e, SessionConfig{}));
  // `hermetic` is the thirteenth of the fourteen fields, so its index counted from zero is 12.
  EXPECT_EQ(*match_session_config_key("hermetic"), 12u);
  EXPECT_EQ(session_config_names().size(), 14u);
}

TEST(PythonCodecServices, NegativeNumbersAndObjects) {
  // Canonical CBOR stores a negative as -1 - n, so n = 2^63 - 1 gives -2^63, the smallest 64-bit
  // integer. The next n below falls outside that range.
  auto min = negative_json_number({true, 9223372036854775807ull});
  ASSERT_TRUE(min);
  EXPECT_EQ(json::write(*min), "-9223372036854775808");
  auto below = negative_json_number({true, 9223372036854775808ull});
  ASSERT_FALSE(below);
  EXPECT_EQ(below.error().message, "JSON number out of range");

  JsonMapBuilder map;
  // The builder refuses a value before any key has been given.
  EXPECT_EQ(json_map_serialize_value(map, json::Value(1)).error().message,
            "serialize_value called before serialize_key");
  map.serialize_key("b");
  ASSERT_TRUE(json_map_serialize_value(map, json::Value(1)));
  // Inserting "b" again replaces 1 with 2, and the object is written with "a" before "b" although
  // "b" was added first.
  json_map_insert(map, "a", json::Value("x"));
  json_map_insert(map, "b", json::Value(2));
  EXPECT_EQ(json::write(json::Value(map.object)), "{\"a\":\"x\",\"b\":2}");

  std::string out;
  write_json_string(out, std::string_view("q\"\\\b\t\n\f\r\x01\x1f/\x7f\xc3\xa9", 14));
  EXPECT_EQ(out, "\"q\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f/\x7f\xc3\xa9\"");
  std::vector<json::Value> values{json::Value(1), json::Value(json::Object{{"b", 1}, {"a", 2}})};
  out.clear();
  // Objects nested in an array are also written with their keys sorted.
  write_json_array(values, out);
  EXPECT_EQ(out, "[1,{\"a\":2,\"b\":1}]");
}

TEST(PythonCodecServices, VarintPrefix) {
  // Read in turn: 01 gives 1, 71 gives 0x71, and 80 01 gives 128 (a zero low group with the
  // continuation bit, then 1 shifted by seven). 80 00 is a two-byte zero, rejected as not
  // shortest, and a lone 80 ends inside a varint.
  const std::uint8_t data[] = {0x01, 0x71, 0x80, 0x01, 0x80, 0x00, 0x80};
  content_codec::ByteView view(data, sizeof data);
  EXPECT_EQ(*read_cid_prefix(view), 1u);
  EXPECT_EQ(*read_cid_prefix(view), 0x71u);
  EXPECT_EQ(*read_cid_prefix(view), 128u);
  EXPECT_EQ(read_cid_prefix(view).error(), "Failed to decode unsigned varint format");  // 80 00: not shortest
  content_codec::ByteView cut(data + 6, 1);
  EXPECT_EQ(read_cid_prefix(cut).error(), "failed to fill whole buffer");
}

TEST(PythonCodecServices, CanonicalMatchers) {
  // Indices follow declaration order: depth is seventh in EventBody and life seventh in RawUnit,
  // giving 6 for both; elision and harness are fifth in their lists, giving 4.
  EXPECT_EQ(*match_event_body_key("depth"), 6u);
  EXPECT_EQ(*match_raw_unit_key("life"), 6u);
  EXPECT_EQ(match_raw_unit_key("note").error().text(),
            "Msg(\"unknown field `note`, expected one of `op`, `source`, `span`, `elided`, `root`, `depth`, "
            "`life`\")");
  EXPECT_EQ(*match_event_kind_word("elision"), 4u);
  EXPECT_EQ(*match_origin_word_json("harness"), 4u);
  // Word matching is case-sensitive, so the printed-name spelling `Operator` is an unknown
  // variant.
  EXPECT_EQ(match_origin_word("Operator").error().text(),
            "Msg(\"unknown variant `Operator`, expected one of `operator`, `model`, `tool`, `historical`, "
            "`harness`\")");
  // The error text wraps the message in Msg("...").
  EXPECT_EQ(missing_life().text(), "Msg(\"missing field `life`\")");
  EXPECT_EQ(missing_field("payload").text(), "Msg(\"missing field `payload`\")");
}

TEST(PythonCodecServices, JournalNodeWriter) {
  namespace hc = agent_harness::codec;
  // A journal node with a Run payload and no parents. Three writers must produce identical
  // canonical bytes for it.
  hc::JournalNode node{hc::journal::Run{}, {}};
  auto bytes = write_journal_node(node);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, *hc::encode_journal_node(node));
  EXPECT_EQ(*encode_journal_node(node), *bytes);
  EXPECT_TRUE(content_codec::verify_canonical(*bytes));
  // map of 2: "parents" [], then "payload" {"run": ...}
  const std::uint8_t head[] = {0xA2, 0x67, 'p', 'a', 'r', 'e', 'n', 't', 's', 0x80, 0x67, 'p', 'a', 'y',
                               'l',  'o',  'a', 'd', 0xA1, 0x63, 'r', 'u', 'n'};
  ASSERT_GE(bytes->size(), sizeof head);
  EXPECT_TRUE(std::equal(std::begin(head), std::end(head), bytes->begin()));
}

}  // namespace
}  // namespace agent_harness_py::codec
