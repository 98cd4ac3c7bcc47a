// A sample record declared with the record tables, written, read back and refused where its
// bytes are not the writer's own.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "content-codec/canonical.hpp"
#include "content-codec/dag_cbor.hpp"
#include "content-codec/hex_test_support.hpp"
#include "content-codec/records/record_reader.hpp"
#include "content-codec/records/record_test_support.hpp"
#include "content-codec/records/record_writer.hpp"

namespace sample {

using content_codec::Bytes;
using content_codec::Cid;
using content_codec::CidSet;
using content_codec::records::testing::Window;

// The words are looked up by the enumerator's underlying value used as an index, so their order
// must follow the enumerators: Calm is "calm", Busy is "busy", TimedOut is "timed_out".
enum class Mood : std::uint8_t { Calm, Busy, TimedOut };
constexpr auto codec_words(std::type_identity<Mood>) {
  return content_codec::records::declare::words<Mood>("calm", "busy", "timed_out");
}

// With no fields its description has size 0, so as a variant alternative it is written as its bare
// word with no map.
struct Accepted {
  bool operator==(const Accepted&) const = default;
};
constexpr auto codec_record(std::type_identity<Accepted>) { return content_codec::records::declare::record<Accepted>(); }
struct Refused {
  Mood cause = Mood::Calm;
  bool operator==(const Refused&) const = default;
};
// With `.as_value()` the record is its single field's value alone, so Refused{Busy} is the text
// "busy", and inside the variant it becomes A1 "Refused" "busy".
constexpr auto codec_record(std::type_identity<Refused>) {
  using namespace content_codec::records::declare;
  return record<Refused>(field("cause", &Refused::cause)).as_value();
}
// One field and no `.as_value()`, so as an alternative it is written as A1 "moved" followed by the
// map {"to": link}.
struct Moved {
  Cid to;
  bool operator==(const Moved&) const = default;
};
constexpr auto codec_record(std::type_identity<Moved>) {
  using namespace content_codec::records::declare;
  return record<Moved>(field("to", &Moved::to));
}
using Outcome = std::variant<Accepted, Refused, Moved>;
// Names are matched exactly and by alternative index, which is why the word case "accepted" is
// refused while "Accepted" and "moved" are read.
constexpr auto codec_variants(std::type_identity<Outcome>) {
  return content_codec::records::declare::variants<Outcome>("Accepted", "Refused", "moved");
}

// Declared b, aa, c so that the written key order can differ from declaration order and show the
// writer's sort.
struct Tiny {
  std::uint64_t b = 0, aa = 0, c = 0;
};
constexpr auto codec_record(std::type_identity<Tiny>) {
  using namespace content_codec::records::declare;
  return record<Tiny>(field("b", &Tiny::b), field("aa", &Tiny::aa), field("c", &Tiny::c));
}

// Keys left out take the defaults' values; nothing is reported missing.
struct Settings {
  std::string name;
  std::uint64_t limit = 0;
  bool strict = false;
  bool operator==(const Settings&) const = default;
};
// Supplies the values for any key that the bytes leave out when Settings is read.
inline Settings default_settings() { return {"local", 64, false}; }
constexpr auto codec_record(std::type_identity<Settings>) {
  using namespace content_codec::records::declare;
  return record<Settings>(field("name", &Settings::name), field("limit", &Settings::limit),
                          field("strict", &Settings::strict))
      .with_defaults(&default_settings);
}

// Keys other than the two declared ones are read over and dropped.
struct Node {
  std::uint64_t payload = 0;
  CidSet parents;
  bool operator==(const Node&) const = default;
};
constexpr auto codec_record(std::type_identity<Node>) {
  using namespace content_codec::records::declare;
  return record<Node>(field("payload", &Node::payload), field("parents", &Node::parents)).skip_unknown_keys();
}

// Covers every value kind of the record table at once; fifteen fields, of which only queued may be
// left out of the map.
struct Sample {
  std::string b;
  std::uint64_t aa = 0;
  std::uint32_t c = 0;
  bool flag = false;
  Cid material;
  std::optional<Cid> parent;
  std::optional<Cid> queued;
  std::vector<Cid> list;
  CidSet set;
  Window window;
  Mood mood = Mood::Calm;
  Outcome outcome;
  json::Value extra;
  std::set<std::string> inputs;
  std::map<Mood, Cid> by_mood;
  bool operator==(const Sample&) const = default;
};
// material takes raw_link, so the reader wants the raw codec (0x55); parent keeps the default
// absent rule and is written as null; queued uses omit_when_absent and loses its key.
constexpr auto codec_record(std::type_identity<Sample>) {
  using namespace content_codec::records::declare;
  return record<Sample>(field("b", &Sample::b), field("aa", &Sample::aa), field("c", &Sample::c),
                        field("flag", &Sample::flag), field("material", &Sample::material, raw_link),
                        field("parent", &Sample::parent), field("queued", &Sample::queued, omit_when_absent),
                        field("list", &Sample::list), field("set", &Sample::set), field("window", &Sample::window),
                        field("mood", &Sample::mood), field("outcome", &Sample::outcome), field("extra", &Sample::extra),
                        field("inputs", &Sample::inputs), field("by_mood", &Sample::by_mood));
}

}  // namespace sample

namespace {

using namespace content_codec::records;
using content_codec::as_bytes;
using content_codec::Bytes;
using content_codec::Cid;
using content_codec::testing::hex_of;

// Links built here carry the dag-cbor codec (0x71 in the fault texts), and those from material_cid
// carry raw (0x55), so each one fits or breaks a field's link profile.
Cid record_cid(std::string_view seed) { return content_codec::dag_cbor_cid_unchecked(as_bytes(seed)); }
Cid material_cid(std::string_view seed) { return content_codec::raw_cid(as_bytes(seed)); }

// Values are chosen to hit edge cases: aa is above the u32 range and needs an eight-byte head, c =
// 24 is the smallest value needing a follow byte, and list repeats a member that a set would
// merge.
sample::Sample populated() {
  sample::Sample s;
  s.b = "bee";
  s.aa = 1ull << 32;
  s.c = 24;
  s.flag = true;
  s.material = material_cid("m");
  s.parent = record_cid("p");
  s.list = {record_cid("x"), record_cid("x"), record_cid("a")};
  s.set = {record_cid("s1"), record_cid("s2")};
  s.window = {3, 9};
  s.mood = sample::Mood::TimedOut;
  s.outcome = sample::Refused{sample::Mood::Busy};
  // The object lists "zz" before "a" and holds a negative integer, a float and a null, so
  // canonical key order and each JSON scalar kind are exercised.
  s.extra = json::Object{{"zz", json::Value(1)}, {"a", json::Array{json::Value(-5), json::Value(1.5), json::Value(nullptr)}}};
  s.inputs = {"b", "a"};
  s.by_mood = {{sample::Mood::Busy, record_cid("busy")}, {sample::Mood::Calm, record_cid("calm")}};
  return s;
}

// The stored read is given the identity that sealing these same bytes produces, so its identity
// check has to pass.
TEST(RecordTable, WritesCanonicalBytesAndReadsThemBack) {
  const auto value = populated();
  auto bytes = encode_record(value);
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(content_codec::verify_canonical(*bytes)) << hex_of(*bytes);
  auto back = decode_record<sample::Sample>(*bytes);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, value);
  auto stored = read_stored_record<sample::Sample>(*bytes, content_codec::seal_canonical(*bytes).cid);
  ASSERT_TRUE(stored) << stored.error().text();
  EXPECT_EQ(*stored, value);
}

TEST(RecordTable, KeysSortShortestFirstWhateverTheDeclarationOrder) {
  // Declared b, aa, c; written b, c, aa.
  auto bytes = encode_record(sample::Tiny{1, 2, 3});
  ASSERT_TRUE(bytes);
  // a3 opens a three-entry map; the buffers 61 62 01 ("b":1), 61 63 03 ("c":3) and 62 61 61 02
  // ("aa":2) sort bytewise, so the one-letter keys (head 0x61) come before the two-letter key
  // (head 0x62).
  EXPECT_EQ(hex_of(*bytes), "a3616201616303626161" "02");
  // The sample record announces 14 entries: queued is absent and left out.
  EXPECT_EQ((*encode_record(populated()))[0], 0xAE);
}

TEST(RecordTable, AbsentOptionalIsNullOrLeftOut) {
  auto value = populated();
  // Resetting parent keeps its entry because its absent rule is null; setting queued adds its key,
  // bringing the count from 14 to 15.
  value.parent.reset();
  value.queued = record_cid("q");
  auto with_queued = encode_record(value);
  ASSERT_TRUE(with_queued);
  EXPECT_EQ((*with_queued)[0], 0xAF);  // all 15 entries, parent written as null
  auto back = decode_record<sample::Sample>(*with_queued);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, value);
}

TEST(RecordTable, ReaderRefusesWhatTheWriterWouldNotWrite) {
  auto bytes = *encode_record(populated());
  // A repeated list member survives the list but collapses in a set: rewrite the record with the
  // set holding one member twice.
  content_codec::DagValue generic = *content_codec::decode_dag(bytes);
  auto& map = std::get<content_codec::DagMap>(generic.v);
  auto one = std::get<content_codec::DagList>(map["set"].v)[0];
  // The generic encoder keeps both copies, but the typed read collapses them into a CidSet with
  // one member, and re-encoding then gives different bytes, which the identity check catches.
  map["set"] = content_codec::DagList{one, one};
  auto twice = *content_codec::encode_dag(generic);
  auto stored = read_stored_record<sample::Sample>(twice, record_cid("asked"));
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().text(), "typed read did not preserve the identity named by " + record_cid("asked").to_string());
  auto given = read_given_record<sample::Sample>(twice);
  ASSERT_FALSE(given);
  EXPECT_EQ(given.error().kind, content_codec::CodecError::Kind::RoundTrip);
}

// mutate edits the generic map decoded from the good bytes; text is the exact error text the typed
// read must give.
struct FaultCase {
  const char* name;
  std::function<void(content_codec::DagMap&)> mutate;
  std::string text;
};

TEST(RecordTable, FieldFaultsNameTheField) {
  using content_codec::DagMap;
  using content_codec::DagValue;
  // Among the cases: "missing first" erases two keys but only `b` is reported, being first in
  // declaration order; byte 1 is an integer head where a word was due; 246 is the null head F6; 27
  // is the eight-byte unsigned head that a u32 cannot take; a record of two fields words its
  // expected keys as "`start` or `end`".
  const std::vector<FaultCase> cases = {
      {"unknown key", [](DagMap& m) { m["note"] = DagValue(std::string("x")); },
       "Msg(\"unknown field `note`, expected one of `b`, `aa`, `c`, `flag`, `material`, `parent`, `queued`, `list`, "
       "`set`, `window`, `mood`, `outcome`, `extra`, `inputs`, `by_mood`\")"},
      {"missing first", [](DagMap& m) { m.erase("aa"); m.erase("b"); }, "Msg(\"missing field `b`\")"},
      {"raw profile", [](DagMap& m) { m["material"] = DagValue(record_cid("m")); },
       "Msg(\"CID is not the content-addressable profile: expected raw codec 0x55, got 0x71\")"},
      {"record profile", [](DagMap& m) { m["parent"] = DagValue(material_cid("m")); },
       "Msg(\"CID is not the content-addressable profile: expected dag-cbor codec 0x71, got 0x55\")"},
      {"unknown word", [](DagMap& m) { m["mood"] = DagValue(std::string("Calm")); },
       "Msg(\"unknown variant `Calm`, expected one of `calm`, `busy`, `timed_out`\")"},
      {"enum head", [](DagMap& m) { m["mood"] = DagValue(content_codec::DagInteger{false, 1}); },
       "TypeMismatch { name: \"enum\", byte: 1 }"},
      {"bool head", [](DagMap& m) { m["flag"] = DagValue(content_codec::DagNull{}); },
       "TypeMismatch { name: \"bool\", byte: 246 }"},
      {"u32 too wide", [](DagMap& m) { m["c"] = DagValue(content_codec::DagInteger{false, 1ull << 40}); },
       "Mismatch { expect_major: 0, byte: 27 }"},
      {"nested unknown", [](DagMap& m) { std::get<DagMap>(m["window"].v)["mid"] = DagValue(content_codec::DagNull{}); },
       "Msg(\"unknown field `mid`, expected `start` or `end`\")"},
      {"variant word", [](DagMap& m) { m["outcome"] = DagValue(std::string("accepted")); },
       "Msg(\"unknown variant `accepted`, expected one of `Accepted`, `Refused`, `moved`\")"},
      {"variant field", [](DagMap& m) { m["outcome"] = DagValue(DagMap{{"moved", DagValue(DagMap{{"from", DagValue(std::string("x"))}})}}); },
       "Msg(\"unknown field `from`, expected `to`\")"},
  };
  const Bytes good = *encode_record(populated());
  for (const auto& c : cases) {
    // Each case decodes the good bytes afresh, so mutations never carry over from one case to the
    // next.
    content_codec::DagValue generic = *content_codec::decode_dag(good);
    c.mutate(std::get<content_codec::DagMap>(generic.v));
    auto bytes = *content_codec::encode_dag(generic);
    auto r = decode_record<sample::Sample>(bytes);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(), c.text) << c.name;
  }
}

TEST(RecordTable, VariantForms) {
  auto value = populated();
  for (const sample::Outcome& o : {sample::Outcome{sample::Accepted{}}, sample::Outcome{sample::Refused{sample::Mood::Calm}},
                                   sample::Outcome{sample::Moved{record_cid("to")}}}) {
    value.outcome = o;
    auto bytes = encode_record(value);
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(content_codec::verify_canonical(*bytes));
    auto back = decode_record<sample::Sample>(*bytes);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(back->outcome, o);
  }
  // Accepted is the bare word; Refused(calm) is A1 "Refused" "calm".
  Bytes out;
  ASSERT_TRUE(write_value(sample::Outcome{sample::Accepted{}}, {}, out));
  // 0x68 is a text head of length 8 followed by the word; with no map it is a variant without
  // fields.
  EXPECT_EQ(hex_of(out), "684163636570746564");
  out.clear();
  ASSERT_TRUE(write_value(sample::Outcome{sample::Refused{sample::Mood::Calm}}, {}, out));
  // a1 opens a one-entry map, 0x67 is the seven-byte key and 0x64 the four-byte word, because the
  // value-form record writes only its word.
  EXPECT_EQ(hex_of(out), "a167526566757365646463616c6d");
}

TEST(RecordTable, DuplicateKeyIsRefusedBeforeItsValue) {
  // {"start": 1, "start": <truncated>} — the duplicate is reported, not the truncation.
  const Bytes bytes = {0xA2, 0x65, 's', 't', 'a', 'r', 't', 0x01, 0x65, 's', 't', 'a', 'r', 't'};
  auto r = decode_record<sample::Window>(bytes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Msg(\"duplicate field `start`\")");
}

TEST(RecordTable, TrailingBytesAndDepth) {
  Bytes bytes = *encode_record(sample::Window{1, 2});
  // A complete Window followed by one extra byte: the record reads fully, and the leftover byte
  // alone makes it fail.
  bytes.push_back(0x00);
  auto r = decode_record<sample::Window>(bytes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "TrailingData");
  // A JSON value nested 300 arrays deep exhausts the budget.
  Bytes deep;
  // Each 0x81 opens an array of one item, so 300 arrays nest down to the final 0x00.
  for (int i = 0; i < 300; ++i) deep.push_back(0x81);
  deep.push_back(0x00);
  auto j = decode_record<json::Value>(deep);
  ASSERT_FALSE(j);
  EXPECT_EQ(j.error().text(), "DepthLimit");
}

TEST(RecordTable, MutatedBytesFailWithOneFault) {
  const Bytes good = *encode_record(populated());
  // A fixed seed keeps the 20000 trials the same on every run; each trial makes one to three
  // edits.
  std::mt19937 rng(99);
  for (int n = 0; n < 20000; ++n) {
    Bytes b = good;
    for (int e = 0, edits = 1 + static_cast<int>(rng() % 3); e < edits; ++e) {
      if (rng() % 4 == 0) {
        // One edit in four truncates to a random length between zero and the full size; the rest
        // overwrite one byte.
        b.resize(rng() % (b.size() + 1));
      } else if (!b.empty()) {
        b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
      }
    }
    auto r = decode_record<sample::Sample>(b);
    if (r) {
      // Whatever decodes re-encodes to canonical bytes, or (a non-finite float in the JSON
      // value) fails to encode.
      auto again = encode_record(*r);
      if (again) {
        EXPECT_TRUE(content_codec::verify_canonical(*again));
      } else {
        EXPECT_EQ(again.error().text(),
                  "failed to encode value as canonical dag-cbor: Msg(\"Struct value cannot be serialized.\")");
      }
    } else {
      // Every refusal must carry a text, so no failure path gives an empty error.
      EXPECT_FALSE(r.error().text().empty());
    }
  }
}

TEST(RecordTable, DefaultsFillLeftOutKeys) {
  // {"limit": 5}
  const Bytes bytes = {0xA1, 0x65, 'l', 'i', 'm', 'i', 't', 0x05};
  // limit comes from the bytes while name and strict come from default_settings, and nothing is
  // reported missing.
  auto r = decode_record<sample::Settings>(bytes);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, (sample::Settings{"local", 5, false}));
  // Re-encoding writes all three keys, so a stored record that left one out is refused.
  auto stored = read_stored_record<sample::Settings>(bytes, record_cid("s"));
  // The writer emits all three keys, so the bytes re-encoded from the record differ from the
  // one-key input.
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().kind, content_codec::StoreError::Kind::IdentityMismatch);
  // Defaults do not relax the unknown-key rule: Settings still refuses keys it does not describe.
  const Bytes unknown = {0xA1, 0x61, 'x', 0x05};
  EXPECT_EQ(decode_record<sample::Settings>(unknown).error().text(),
            "Msg(\"unknown field `x`, expected one of `name`, `limit`, `strict`\")");
}

TEST(RecordTable, SkippedKeysAreReadOverThenRefusedByIdentity) {
  sample::Node node{7, {record_cid("p")}};
  content_codec::DagValue generic = *content_codec::decode_dag(*encode_record(node));
  // The extra key holds a nested list and map, so skipping has to read over a whole nested value,
  // not one head.
  std::get<content_codec::DagMap>(generic.v)["zz"] = content_codec::DagValue(content_codec::DagList{
      content_codec::DagValue(content_codec::DagMap{{"deep", content_codec::DagValue(true)}})});
  const Bytes extra = *content_codec::encode_dag(generic);
  auto r = decode_record<sample::Node>(extra);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, node);
  // The re-encoded record lacks "zz", so its bytes cannot match the identity being asked for.
  auto stored = read_stored_record<sample::Node>(extra, record_cid("asked"));
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().text(), "typed read did not preserve the identity named by " + record_cid("asked").to_string());
  // Missing fields are reported in declaration order.
  const Bytes empty = {0xA0};
  EXPECT_EQ(decode_record<sample::Node>(empty).error().text(), "Msg(\"missing field `payload`\")");
}

TEST(RecordTable, StoredRecordFailuresKeepTheirStages) {
  // Not canonical: refused by the canonical check before the typed read.
  const Bytes wide = {0xA2, 0x63, 'e', 'n', 'd', 0x18, 0x02, 0x65, 's', 't', 'a', 'r', 't', 0x01};
  auto a = read_stored_record<sample::Window>(wide, record_cid("w"));
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().text(), "bytes are valid CBOR but not canonical dag-cbor (re-encoding differs from the input)");
  // Canonical but not the record: the typed read's fault inside the Decode text.
  const Bytes other = {0xA1, 0x61, 'x', 0x01};
  auto b = read_stored_record<sample::Window>(other, record_cid("w"));
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().text(),
            "failed to decode value from canonical dag-cbor: Msg(\"unknown field `x`, expected `start` or `end`\")");
  auto c = read_given_record<sample::Window>(other);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().kind, content_codec::CodecError::Kind::Decode);
}

TEST(RecordTable, OptionalIdentifierTakesANestingUnit) {
  Bytes link;
  write_link(record_cid("p"), link);
  // The second argument is a depth budget: a link spends one nesting unit, so a budget of 0 fails
  // and 1 is enough, while a null needs none.
  Reader none(link, 0);
  EXPECT_EQ(read_optional_cid(none).error().text(), "DepthLimit");
  Reader one(link, 1);
  EXPECT_EQ(*read_optional_cid(one), record_cid("p"));
  const Bytes null = {0xF6};
  Reader absent(null, 0);
  EXPECT_EQ(*read_optional_cid(absent), std::nullopt);
}

}  // namespace
