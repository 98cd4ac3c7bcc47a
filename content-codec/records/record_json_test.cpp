// The JSON form of declared records: written in declaration order from the description that
// drives the canonical bytes, read back in either form, and refused with the reader texts.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "content-codec/canonical.hpp"
#include "content-codec/profile.hpp"
#include "content-codec/records/record_json_reader.hpp"
#include "content-codec/records/record_json_writer.hpp"
#include "content-codec/records/record_test_support.hpp"

namespace jsample {

using content_codec::Cid;
using content_codec::records::testing::Window;

// Declares a few records, words and a variant, then checks their JSON form against exact text. Doc
// holds one field of each kind the writer handles, so reading doc_text and writing it back must
// give the same bytes, and the JSON-value path must agree with the text path. Prefs checks
// defaults and skipped keys, and Tally checks map key order. The refusal tables pin the reader's
// error texts, line and column included.
enum class Tone : std::uint8_t { Calm, Busy };
constexpr auto codec_words(std::type_identity<Tone>) {
  return content_codec::records::declare::words<Tone>("calm", "busy");
}

// Has no fields, so as a Signal alternative it is written as its bare word "quiet".
struct Quiet {
  bool operator==(const Quiet&) const = default;
};
constexpr auto codec_record(std::type_identity<Quiet>) { return content_codec::records::declare::record<Quiet>(); }
struct Loud {
  Tone tone = Tone::Calm;
  bool operator==(const Loud&) const = default;
};
constexpr auto codec_record(std::type_identity<Loud>) {
  using namespace content_codec::records::declare;
  return record<Loud>(field("tone", &Loud::tone)).named("Loud");
}
// Declared as a value, so within Signal it is written as {"pinned":9}, the field's value with no
// key around it.
struct Pinned {
  std::uint64_t at = 0;
  bool operator==(const Pinned&) const = default;
};
constexpr auto codec_record(std::type_identity<Pinned>) {
  using namespace content_codec::records::declare;
  return record<Pinned>(field("at", &Pinned::at)).as_value().named("Pinned");
}
using Signal = std::variant<Quiet, Loud, Pinned>;
constexpr auto codec_variants(std::type_identity<Signal>) {
  return content_codec::records::declare::variants<Signal>("quiet", "loud", "pinned").named("Signal");
}

// Fields are written in the order the description lists them, which is the order doc_text must
// use; an absent tag is left out, whereas an absent note is written as null.
struct Doc {
  std::string name;
  std::uint64_t count = 0;
  std::uint32_t small = 0;
  std::optional<std::string> note;
  std::optional<std::string> tag;
  Cid material;
  Window window;
  Tone tone = Tone::Calm;
  Signal signal;
  json::Value extra;
  std::set<std::string> inputs;
  std::vector<std::uint64_t> sizes;
  bool operator==(const Doc&) const = default;
};
constexpr auto codec_record(std::type_identity<Doc>) {
  namespace d = content_codec::records::declare;
  return d::record<Doc>(d::field("name", &Doc::name), d::field("count", &Doc::count, d::usize), d::field("small", &Doc::small),
                     d::field("note", &Doc::note), d::field("tag", &Doc::tag, d::omit_when_absent),
                     d::field("material", &Doc::material, d::raw_link), d::field("window", &Doc::window),
                     d::field("tone", &Doc::tone), d::field("signal", &Doc::signal), d::field("extra", &Doc::extra),
                     d::field("inputs", &Doc::inputs), d::field("sizes", &Doc::sizes))
      .named("Doc");
}

// Left-out keys keep the defaults; unknown keys are read over.
struct Prefs {
  // These initial values come back through default_prefs for any key the JSON leaves out.
  std::string who = "me";
  bool strict = true;
  bool operator==(const Prefs&) const = default;
};
inline Prefs default_prefs() { return {}; }
constexpr auto codec_record(std::type_identity<Prefs>) {
  using namespace content_codec::records::declare;
  return record<Prefs>(field("who", &Prefs::who), field("strict", &Prefs::strict))
      .with_defaults(&default_prefs)
      .skip_unknown_keys()
      .named("Prefs");
}

// std::map orders keys by enumeration value, so Calm is written before Busy whatever order the
// entries were inserted in.
struct Tally {
  std::map<Tone, std::uint64_t> by_tone;
};
constexpr auto codec_record(std::type_identity<Tally>) {
  using namespace content_codec::records::declare;
  return record<Tally>(field("by_tone", &Tally::by_tone));
}

}  // namespace jsample

namespace {

using namespace content_codec::records;
using jsample::Doc;

const std::string kMaterial = content_codec::raw_cid(content_codec::as_bytes("m")).to_string();

// Leaves out tag, because the writer gives no key for an absent tag; the text read in is then
// exactly what the writer gives back.
std::string doc_text(std::string_view signal) {
  return R"({"name":"n","count":3,"small":4,"note":null,"material":")" + kMaterial +
         R"(","window":{"start":1,"end":2},"tone":"busy","signal":)" + std::string(signal) +
         R"(,"extra":{"b":[1,2.5]},"inputs":["a","b"],"sizes":[7]})";
}

TEST(RecordJson, WrittenInDeclarationOrderAndReadBack) {
  for (std::string_view signal : {R"("quiet")", R"({"loud":{"tone":"calm"}})", R"({"pinned":9})"}) {
    auto doc = record_from_json<Doc>(doc_text(signal));
    ASSERT_TRUE(doc) << doc.error().text();
    std::string out;
    write_record_json(*doc, out);
    EXPECT_EQ(out, doc_text(signal));
    // Both sides go through JSON values, whose objects keep keys in byte order, so this compares
    // content rather than field order.
    EXPECT_EQ(json::write(record_json_value(*doc)), json::write(*json::parse(out)));
  }
  auto doc = *record_from_json<Doc>(doc_text(R"("quiet")"));
  doc.note = "x";
  doc.tag = "t";
  std::string out;
  write_record_json(doc, out);
  // tag follows note directly because the two are declared next to each other.
  EXPECT_NE(out.find(R"("note":"x","tag":"t",)"), std::string::npos) << out;
  auto again = record_from_json<Doc>(out);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, doc);

  jsample::Tally tally{{{jsample::Tone::Busy, 2}, {jsample::Tone::Calm, 1}}};
  out.clear();
  write_record_json(tally, out);
  // Busy was inserted first, yet calm comes first by key order.
  EXPECT_EQ(out, R"({"by_tone":{"calm":1,"busy":2}})");
}

TEST(RecordJson, PositionalFormAndDefaults) {
  // A record also reads from an array of its field values in declaration order.
  auto window = record_from_json<jsample::Window>("[1, 2]");
  ASSERT_TRUE(window);
  EXPECT_EQ(*window, (jsample::Window{1, 2}));
  // The unknown key "other" is read over along with its nested value, and who keeps "me" from the
  // defaults.
  auto prefs = record_from_json<jsample::Prefs>(R"({"other":[1,{}],"strict":false})");
  ASSERT_TRUE(prefs);
  EXPECT_EQ(*prefs, (jsample::Prefs{"me", false}));
  // An empty array leaves every field at its default.
  EXPECT_EQ(*record_from_json<jsample::Prefs>("[]"), jsample::Prefs{});
}

TEST(RecordJson, RefusalsUseTheReaderTexts) {
  // Each column is the last character of the item that failed. For the duplicate, `{"start":1,`
  // fills columns 1 to 11 and the second `"start"` ends at 18, so the key is refused before its
  // value is read. A missing field is reported at the closing brace, column 11.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"start":1})", "missing field `end` at line 1 column 11"},
      {R"({"start":1,"start":2})", "duplicate field `start` at line 1 column 18"},
      {R"({"start":1,"x":2})", "unknown field `x`, expected `start` or `end` at line 1 column 14"},
      {"[1]", "invalid length 1, expected struct Window with 2 elements at line 1 column 3"},
      {R"("w")", "invalid type: string \"w\", expected struct Window at line 1 column 3"},
      {R"({"start":-1,"end":2})", "invalid value: integer `-1`, expected u64 at line 1 column 11"},
  };
  for (const auto& [text, want] : cases) {
    auto got = record_from_json<jsample::Window>(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().text(), want) << text;
  }
  const std::vector<std::pair<std::string, std::string>> doc_cases = {
      {doc_text(R"("loud")"), "invalid type: unit variant, expected struct variant"},
      {doc_text(R"("pinned")"), "invalid type: unit variant, expected newtype variant"},
      {doc_text(R"({"loud":[]})"), "invalid length 0, expected struct variant Signal::Loud with 1 element"},
      {doc_text(R"({"quiet":1})"), "invalid type: integer `1`, expected unit"},
      {doc_text(R"("hush")"), "unknown variant `hush`, expected one of `quiet`, `loud`, `pinned`"},
      {doc_text(R"({"loud":{"tone":"calm"},"x":1})"), "expected value"},
  };
  for (const auto& [text, want] : doc_cases) {
    auto got = record_from_json<Doc>(text);
    ASSERT_FALSE(got) << text;
    // Only the start of the text is compared, because the position that follows depends on the
    // long doc_text.
    EXPECT_EQ(got.error().text().substr(0, want.size()), want) << got.error().text();
  }
  // count is the first key and fails as a usize rather than as a missing field; its string `"3"`
  // fills columns 10 to 12.
  auto count = record_from_json<Doc>(R"({"count":"3"})");
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().text(), "invalid type: string \"3\", expected usize at line 1 column 12");
  auto link = record_from_json<Doc>(R"({"name":"n","count":3,"small":4,"note":null,"material":"x"})");
  ASSERT_FALSE(link);
  // The codec error's text, placed right after the identifier's string.
  EXPECT_EQ(link.error().text(), "invalid CID: Input too short at line 1 column 58");
}

}  // namespace
