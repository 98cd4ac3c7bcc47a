// The kernel's JSON helpers: whole-text reading, compact writing, builders, the occurrence form,
// message scans and character truncation.
#include <gtest/gtest.h>

#include "agent-harness/src/json/json_builders.hpp"
#include "agent-harness/src/json/json_text.hpp"
#include "agent-harness/src/session/message_scans.hpp"
#include "agent-harness/src/codec/occurrence.hpp"
#include "agent-harness/src/take_chars.hpp"
#include "agent-harness/src/integrity_errors.hpp"
#include "content-codec/canonical.hpp"

namespace agent_harness {
namespace {

// Meant for texts that are JSON arrays: it dereferences the parse result and the array view
// without checking either.
std::vector<::json::Value> parse_list(std::string_view text) { return *json::parse_value(text)->as_array(); }

std::span<const std::uint8_t> bytes_of(std::string_view s) { return content_codec::as_bytes(s); }

TEST(HarnessJson, WholeTextReading) {
  // Blanks after the value are accepted and other trailing text is refused; 129 nested arrays
  // exceed the reader's recursion limit.
  EXPECT_TRUE(json::parse_value("{}  \n").has_value());
  auto trailing = json::parse_value("{} x");
  ASSERT_FALSE(trailing.has_value());
  EXPECT_EQ(trailing.error().message, "trailing characters");
  auto deep = json::parse_value(std::string(129, '[') + std::string(129, ']'));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
  auto x = json::parse_value("x");
  ASSERT_FALSE(x.has_value());
  // The reader's error for "x" carries a position, which integrity_from_json_error appends. An
  // error from error_from_message has no position, so its text stays bare.
  EXPECT_EQ(integrity_from_json_error(x.error()).message, "expected value at line 1 column 1");
  EXPECT_EQ(integrity_from_json_error(json::error_from_message("plain")).message, "plain");
  // The byte 0xFF inside a string is not UTF-8, so reading the bytes fails.
  auto bad = json::parse_value_bytes(bytes_of("\"\xFF\""));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "invalid unicode code point");
}

TEST(HarnessJson, WritersAndBuilders) {
  auto values = parse_list(R"([{"b":1,"a":[true,null]},"s"])");
  // The writer emits object keys sorted and without spaces, so "b", given first, is written after
  // "a".
  EXPECT_EQ(json::to_string(values[0]), R"({"a":[true,null],"b":1})");
  EXPECT_EQ(json::to_string_array(values), R"([{"a":[true,null],"b":1},"s"])");
  std::string out = "x";
  // write_array appends to what the buffer already holds; an empty span adds only the brackets.
  json::write_array(out, {});
  EXPECT_EQ(out, "x[]");
  const std::uint8_t two[] = {0x00, 0xFF};
  EXPECT_EQ(json::to_string(json::byte_array_value(two)), "[0,255]");
  EXPECT_EQ(json::to_string(json::user_role_value()), "\"user\"");
  EXPECT_EQ(json::to_string(json::string_value("a\"b")), "\"a\\\"b\"");
  EXPECT_EQ(json::object_array_value(values), ::json::Value(::json::Array(values)));
  const content_codec::Cid cid = content_codec::raw_cid(bytes_of("abc"));
  const content_codec::Cid cids[] = {cid};
  EXPECT_EQ(json::to_string(json::cid_array_value(cids)), "[\"bafkr4ideg6z2yocgkez77nr3outtvdnvjdcvqrs5phnqh7jvtrwnlpm5qu\"]");
  EXPECT_EQ(cid_to_string(cid), ::json::Value(cid.to_string()));
  ::json::Object object;
  // The second store under "k" replaces the first, leaving one member.
  json::insert_string_key(object, "k", ::json::Value(1));
  json::map_serialize_value(object, "k", ::json::Value(2));
  EXPECT_EQ(json::to_string(::json::Value(object)), R"({"k":2})");
}

TEST(HarnessJson, Occurrence) {
  // An occurrence is read either from an object with named fields in any order or from a
  // two-element array in the order ordinal, call.
  auto read = codec::read_occurrence_json(bytes_of(R"({"call": null, "ordinal": 3})"));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->ordinal, 3u);
  EXPECT_TRUE(read->call.is_null());
  auto positional = codec::read_occurrence_json(bytes_of(R"([4, {"x": 1}])"));
  ASSERT_TRUE(positional.has_value());
  EXPECT_EQ(positional->ordinal, 4u);

  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"ordinal": 3})", "missing field `call`"},
      {"[3]", "invalid length 1, expected struct Occurrence with 2 elements"},
      {R"({"ordinal": 3, "call": 1, "x": 0})", "unknown field `x`, expected `ordinal` or `call`"},
      {R"({"ordinal": 3, "ordinal": 3})", "duplicate field `ordinal`"},
      {R"({"call": 1})", "missing field `ordinal`"},
      {"5", "invalid type: integer `5`, expected struct Occurrence"},
  };
  // Each malformed form must fail with exactly its message: a missing, unknown or repeated field,
  // a short array, or a non-container.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = codec::read_occurrence_json(bytes_of(c.text));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.message);
  }
  // Writing puts ordinal before call and sorts the call's keys.
  EXPECT_EQ(codec::write_occurrence_json({3, *json::parse_value(R"({"b":1,"a":2})")}), R"({"ordinal":3,"call":{"a":2,"b":1}})");
}

TEST(HarnessJson, MessageScans) {
  auto roles = parse_list(R"([{"role":"system"},{"role":"developer"},{"role":"user"}])");
  // Both system and developer count toward the leading run. A list holding only system messages
  // gives std::nullopt, and a leading typed item without a role gives zero.
  EXPECT_EQ(session::count_leading_system(roles), 2u);
  EXPECT_EQ(session::count_leading_system(parse_list(R"([{"role":"system"}])")), std::nullopt);
  EXPECT_EQ(session::count_leading_system(parse_list(R"([{"type":"reasoning"}])")), 0u);

  struct Role {
    const char* message;
    const char* role;
  } role_cases[] = {
      {R"({"role":"tool","type":"reasoning"})", "tool"}, {R"({"type":"function_call"})", "assistant"},
      {R"({"type":"reasoning"})", "assistant"},          {R"({"type":"function_call_output"})", "tool"},
      {R"({"type":"message"})", "user"},                 {R"({"role":5})", "user"},
      {R"({})", "user"},                                 {R"("text")", "user"},
  };
  // A role string wins over the type. function_call and reasoning read as assistant and
  // function_call_output as tool; everything else, including a non-string role or a non-object,
  // reads as user.
  for (const auto& c : role_cases) EXPECT_EQ(session::message_role(*json::parse_value(c.message)), c.role) << c.message;

  // The expected results are index 2 when a function_call_output ends the list, index 0 when only
  // an assistant message follows the user, and std::nullopt for a lone assistant message.
  EXPECT_EQ(session::tools::find_last_object(parse_list(
                R"([{"role":"user"},{"role":"assistant"},{"type":"function_call_output"}])")),
            2u);
  EXPECT_EQ(session::tools::find_last_object(parse_list(R"([{"role":"user"},{"role":"assistant"}])")), 0u);
  EXPECT_EQ(session::tools::find_last_object(parse_list(R"([{"role":"assistant"}])")), std::nullopt);

  // Only an array content counts as structured; string, null and missing contents do not.
  EXPECT_FALSE(render::has_structured_content(parse_list(R"([{"content":"s"},{"content":null},{}])")));
  EXPECT_TRUE(render::has_structured_content(parse_list(R"([{"content":"s"},{"content":[{"type":"text"}]}])")));
}

TEST(HarnessJson, TakeChars) {
  const std::string text = "a\xC3\xA9" "cde";
  // take_chars counts characters, not bytes. Two characters keep "a" and the two-byte sequence
  // after it, a count past the end keeps the whole text, and a four-byte sequence counts as one.
  EXPECT_EQ(take_chars(text, 2), "a\xC3\xA9");
  EXPECT_EQ(take_chars(text, 10), text);
  EXPECT_EQ(take_chars(text, 0), "");
  EXPECT_EQ(take_chars("\xF0\x9F\x9A\x80x", 1), "\xF0\x9F\x9A\x80");
}

}  // namespace
}  // namespace agent_harness
