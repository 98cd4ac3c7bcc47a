/*
 * Tests parse_record on three record shapes and pins each error's message and position. Span
 * supplies json_record, so a Span member is read as a nested record. Body mixes u32, a nested
 * Span, a string set and an optional Value. Settings makes every field optional with non-zero
 * defaults and uses a custom usize reader. Further tests cover defaults, set collapsing, skipping
 * unknown keys, signed and floating fields, and read_word.
 */
#include "platform/json/record.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

namespace {

struct Span {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  // Having json_record makes Read<Span> resolve to read_record through the void_t specialisation.
  // The static local is built once and shared by every caller.
  static const json::Record<Span>& json_record() {
    static const json::Record<Span> r{"struct Span", {json::field("start", &Span::start), json::field("end", &Span::end)}};
    return r;
  }
};

struct Body {
  std::string name;
  std::uint32_t depth = 0;
  Span span;
  std::set<std::string> tags;
  // null reads as an empty optional; any other value is read as a whole Value.
  std::optional<json::Value> extra;
};

// The field order here is also the element order in array form.
const json::Record<Body> kBody{"struct Body",
                               {json::field("name", &Body::name), json::field("depth", &Body::depth),
                                json::field("span", &Body::span), json::field("tags", &Body::tags),
                                json::field("extra", &Body::extra, json::Presence::Optional)}};

struct Settings {
  std::string authority = "default";
  std::uint64_t budget = 7;
  bool hermetic = false;
};

// budget uses read_usize, so its errors name "usize" rather than "u64".
const json::Record<Settings> kSettings{"struct Settings",
                                       {json::field("authority", &Settings::authority, json::Presence::Optional),
                                        json::field("budget", &Settings::budget, json::read_usize, json::Presence::Optional),
                                        json::field("hermetic", &Settings::hermetic, json::Presence::Optional)}};

template <class T>
std::string outcome(std::string_view text, const json::Record<T>& rec) {
  // parse_record also fails if anything but blanks follows the record.
  auto v = json::parse_record(text, rec);
  return v ? "ok" : v.error().text();
}

TEST(JsonRecord, SpanForms) {
  auto s = json::parse_record("[3, 9]", Span::json_record());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->start, 3u);
  EXPECT_EQ(s->end, 9u);
  s = json::parse_record(R"({"end":9,"start":3})", Span::json_record());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->start, 3u);
}

TEST(JsonRecord, Errors) {
  struct Case {
    std::string text;
    std::string want;
  };
  // Positions follow fixed rules. A missing field is reported after "}" ("{}" gives 2), and a
  // short array after "]" with the count it held ("[3]" gives length 1, column 3). Unknown and
  // duplicate keys are reported right after the key, before the value is read. Field errors come
  // after the value, except that an array where a number is wanted is reported before its "["
  // (column 9).
  const Case span_cases[] = {
      {"[3]", "invalid length 1, expected struct Span with 2 elements at line 1 column 3"},
      {"[]", "invalid length 0, expected struct Span with 2 elements at line 1 column 2"},
      {"[1,2,3]", "trailing characters at line 1 column 6"},
      {"[1,2,]", "trailing comma at line 1 column 6"},
      {"{\"start\":1}", "missing field `end` at line 1 column 11"},
      {"{}", "missing field `start` at line 1 column 2"},
      {"{\"start\":1,\"end\":2,\"x\":3}", "unknown field `x`, expected `start` or `end` at line 1 column 22"},
      {"{\"start\":1,\"start\":2}", "duplicate field `start` at line 1 column 18"},
      {"{\"start\":-1,\"end\":2}", "invalid value: integer `-1`, expected u64 at line 1 column 11"},
      {"{\"start\":1.0,\"end\":2}", "invalid type: floating point `1.0`, expected u64 at line 1 column 12"},
      {"{\"start\":\"a\\nb\",\"end\":2}", "invalid type: string \"a\\nb\", expected u64 at line 1 column 15"},
      {"{\"start\":null,\"end\":2}", "invalid type: null, expected u64 at line 1 column 13"},
      {"{\"start\":true,\"end\":2}", "invalid type: boolean `true`, expected u64 at line 1 column 13"},
      {"{\"start\":[],\"end\":2}", "invalid type: sequence, expected u64 at line 1 column 9"},
      {"\"x\"", "invalid type: string \"x\", expected struct Span at line 1 column 3"},
      {"5", "invalid type: integer `5`, expected struct Span at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"x", "expected value at line 1 column 1"},
      {"[1,2] x", "trailing characters at line 1 column 7"},
  };
  for (const auto& c : span_cases) EXPECT_EQ(outcome(c.text, Span::json_record()), c.want) << c.text;

  // extra is the last field and optional, so four elements succeed, but three fail with length 3
  // against all 5 fields.
  const Case body_cases[] = {
      {R"({"name":"a","depth":4294967296,"span":[1,2],"tags":[]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
      {R"({"name":"a","depth":1,"span":[1,2],"tags":{}})",
       "invalid type: map, expected a sequence at line 1 column 42"},
      {R"({"name":"a","depth":1,"span":{"start":1},"tags":[]})",
       "missing field `end` at line 1 column 40"},
      {R"({"name":"a","depth":1,"span":[1,2]})", "missing field `tags` at line 1 column 35"},
      {R"(["a",1,[1,2],["x"],null])", "ok"},
      {R"(["a",1,[1,2],["x"]])", "ok"},
      {R"(["a",1,[1,2]])", "invalid length 3, expected struct Body with 5 elements at line 1 column 13"},
  };
  for (const auto& c : body_cases) EXPECT_EQ(outcome(c.text, kBody), c.want) << c.text;

  EXPECT_EQ(outcome(R"({"budget":-2})", kSettings), "invalid value: integer `-2`, expected usize at line 1 column 12");
  EXPECT_EQ(outcome(R"({"hermetic":1})", kSettings), "invalid type: integer `1`, expected a boolean at line 1 column 13");
}

// Defaults come from Settings' member initialisers because parse_record starts from T{}. ["me"]
// fills only the first field by position.
TEST(JsonRecord, DefaultsAndSets) {
  auto s = json::parse_record("{}", kSettings);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->authority, "default");
  EXPECT_EQ(s->budget, 7u);
  s = json::parse_record(R"(["me"])", kSettings);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->authority, "me");
  EXPECT_EQ(s->budget, 7u);
  auto b = json::parse_record(R"({"tags":["b","a","b"],"span":[0,1],"depth":2,"name":"n","extra":{"k":1}})", kBody);
  ASSERT_TRUE(b);
  // The set sorts its elements and collapses the repeated "b".
  EXPECT_EQ(b->tags, (std::set<std::string>{"a", "b"}));
  ASSERT_TRUE(b->extra);
  EXPECT_EQ(json::write(*b->extra), R"({"k":1})");
}

TEST(JsonRecord, SkipsUnknownWhenAsked) {
  // The record is copied, so the shared static one still refuses unknown keys. Skip consumes the
  // whole nested value of "x".
  json::Record<Span> lenient = Span::json_record();
  lenient.unknown = json::UnknownKeys::Skip;
  EXPECT_TRUE(json::parse_record(R"({"start":1,"x":{"deep":[1]},"end":2})", lenient));
}

TEST(JsonRecord, SignedAndFloatingFields) {
  struct Numbers {
    std::int64_t i = 0;
    double d = 0;
  };
  const json::Record<Numbers> rec{"struct Numbers", {json::field("i", &Numbers::i), json::field("d", &Numbers::d)}};
  auto n = json::parse_record("[-5, 3]", rec);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->i, -5);
  // Read<double> accepts the integer 3 and stores it as 3.0.
  EXPECT_EQ(n->d, 3.0);
  // 2^63 fits u64 but not i64, so it is an invalid value rather than an invalid type, reported
  // after its 19 digits at column 20.
  EXPECT_EQ(outcome("[9223372036854775808, 1]", rec),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 20");
  EXPECT_EQ(outcome("[1.5, 1]", rec), "invalid type: floating point `1.5`, expected i64 at line 1 column 4");
  EXPECT_EQ(outcome("[1, \"x\"]", rec), "invalid type: string \"x\", expected f64 at line 1 column 7");
}

TEST(JsonRecord, Words) {
  // The index returned is a position in this array: "superseded" is 1.
  const std::array<std::string_view, 3> words{"live", "superseded", "withdrawn"};
  auto word = [&](std::string_view text) -> std::string {
    json::Reader r(text);
    auto w = json::read_word(r, words);
    return w ? std::to_string(*w) : w.error().text();
  };
  EXPECT_EQ(word(R"("superseded")"), "1");
  EXPECT_EQ(word(R"({"withdrawn":null})"), "2");
  EXPECT_EQ(word(R"("Live")"), "unknown variant `Live`, expected one of `live`, `superseded`, `withdrawn` at line 1 column 6");
  // An object's member value must be null, the unit form; any other value fails as an invalid
  // type.
  EXPECT_EQ(word(R"({"live":1})"), "invalid type: integer `1`, expected unit at line 1 column 9");
  EXPECT_EQ(word(R"({"live":null,"x":1})"), "expected value at line 1 column 12");
  EXPECT_EQ(word("3"), "expected value at line 1 column 1");
}

}  // namespace
