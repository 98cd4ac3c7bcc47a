// Writing and reading primitives of canonical records, and the texts that name fields and
// variants.
#include <gtest/gtest.h>

#include <deque>

#include "content-codec/canonical.hpp"
#include "content-codec/hex_test_support.hpp"
#include "content-codec/records/cbor_reader.hpp"
#include "content-codec/records/cbor_writer.hpp"
#include "content-codec/records/reader_error.hpp"

namespace {

using namespace content_codec::records;
using content_codec::as_bytes;
using content_codec::testing::from_hex;
using content_codec::testing::hex_of;

// Input bytes that live until the end of the test program, so readers may view them.
ByteView keep(Bytes b) {
  // A deque keeps earlier elements in place when it grows, so views handed out by earlier calls
  // stay valid.
  static std::deque<Bytes> kept;
  kept.push_back(std::move(b));
  return kept.back();
}

TEST(CborWriter, UnsignedHeads) {
  // Each pair sits at a width boundary: 23 is the last inline value, 24 the first with one extra
  // byte, then 255/256, 65535/65536 and 2^32-1/2^32 step to two, four and eight bytes.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "00"},         {23, "17"},           {24, "1818"},
      {255, "18ff"},     {256, "190100"},      {65535, "19ffff"},
      {65536, "1a00010000"}, {0xFFFFFFFFull, "1affffffff"}, {1ull << 32, "1b0000000100000000"},
  };
  for (const auto& [v, h] : cases) {
    Bytes out;
    write_u64(v, out);
    EXPECT_EQ(hex_of(out), h) << v;
  }
  Bytes out;
  // 70000 is 0x11170, more than two bytes, so the head is 0x80 | 26 followed by four bytes.
  write_cbor_header(kMajorArray, 70000, out);
  EXPECT_EQ(hex_of(out), "9a00011170");
}

TEST(CborWriter, LinksAndTexts) {
  const Cid raw = content_codec::raw_cid(as_bytes("abc"));
  Bytes out;
  write_link(raw, out);
  // Two bytes of tag 42, two of byte-string head (0x58 0x25, length 37), then a zero byte and the
  // 36-byte binary identifier: version, codec 0x55, multihash 0x1e, size 0x20 and 32 digest bytes.
  ASSERT_EQ(out.size(), 41u);
  EXPECT_EQ(hex_of(Bytes(out.begin(), out.begin() + 9)), "d82a58250001551e20");
  EXPECT_EQ(cid_to_bytes(raw).size(), 36u);
  EXPECT_EQ(concat_strings(from_hex("00"), cid_to_bytes(raw)).size(), 37u);
  out.clear();
  write_text("parents", out);
  // 0x67 is the text major (0x60) with length 7, then the seven letters.
  EXPECT_EQ(hex_of(out), "67706172656e7473");
}

TEST(CborWriter, ListsAndMapsCollectedOutOfOrder) {
  Bytes out;
  ListScratch scratch;
  for (int i = 0; i < 3; ++i) {
    write_u64(static_cast<std::uint64_t>(i), scratch.bytes);
    ++scratch.count;
  }
  // The header takes the scratch count, the items follow, and the scratch is emptied; the second
  // call with no scratch leaves the output as it was.
  write_array_header(out, &scratch);
  EXPECT_EQ(hex_of(out), "83000102");
  EXPECT_TRUE(scratch.bytes.empty());
  write_array_header(out, nullptr);
  EXPECT_EQ(hex_of(out), "83000102");

  // Entries sorted over their whole bytes: "b" before "aa", "a" before "ab", a proper prefix first.
  std::vector<Bytes> entries;
  for (const char* k : {"aa", "b", "ab", "a"}) {
    Bytes e;
    write_text(k, e);
    write_null(e);
    entries.push_back(e);
  }
  out.clear();
  write_map_header(out, entries);
  // Four entries ordered a, b, aa, ab: each key's head byte carries its length, so 0x61 keys come
  // before 0x62 keys before any letters are compared.
  EXPECT_EQ(hex_of(out), "a46161f66162f6626161f6626162f6");
  EXPECT_TRUE(content_codec::verify_canonical(out));
}

TEST(CborWriter, JsonValuesInCanonicalOrder) {
  auto value = json::parse(R"({"zz":[1,-2,1.5,null,true],"a":{"bb":"x","c":false}})");
  ASSERT_TRUE(value);
  Bytes out;
  ASSERT_TRUE(write_json_value(*value, out));
  EXPECT_TRUE(content_codec::verify_canonical(out));
  // Keys of both maps come out shortest first ("a" before "zz", "c" before "bb"); -2 is 0x21
  // (negative major, argument 1) and 1.5 is a 64-bit float.
  EXPECT_EQ(hex_of(out), "a26161a26163f4626262617862" "7a7a850121fb3ff8000000000000f6f5");
}

TEST(CborWriter, JsonString) {
  std::string out;
  write_json_string(out, std::string("a\"b\\c\b\t\n\f\r\x01\x1f\xc3\xa9", 14));
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001\\u001f\xc3\xa9\"");
}

std::string read_link_text(const Bytes& b) {
  Reader r(b);
  auto cid = read_link(r);
  return cid ? cid->to_string() : cid.error().text();
}

TEST(CborReader, LinkReaderRefusals) {
  const Cid rec = content_codec::dag_cbor_cid_unchecked(as_bytes("x"));
  Bytes good;
  write_link(rec, good);
  EXPECT_EQ(read_link_text(good), rec.to_string());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Eof"},
      {"d82b40", "TypeMismatch { name: \"CBOR tag\", byte: 43 }"},
      {"d82a4100", "Msg(\"Invalid CID\")"},
      {"d82a420101", "Msg(\"Invalid CID\")"},
      {"d82a6161", "Unsupported { byte: 97 }"},
      {"d82a", "Eof"},
      {"dc", "Mismatch { expect_major: 6, byte: 220 }"},
      {"d82a420001", "Msg(\"Failed to deserialize CID: failed to fill whole buffer\")"},
      {"d82a580900 01711e20 0000000000", "Msg(\"Failed to deserialize CID: Failed to parse multihash\")"},
  };
  // Tag 43 is reported by its value; a byte string shorter than two bytes or without a leading
  // zero is Invalid CID; a text in place of the byte string is Unsupported with its head 0x61;
  // 0xdc carries the reserved argument 28.
  for (const auto& [input, text] : cases) EXPECT_EQ(read_link_text(from_hex(input)), text) << input;
}

TEST(CborReader, ProfileCheckedLinks) {
  Bytes raw_link;
  write_link(content_codec::raw_cid(as_bytes("m")), raw_link);
  Reader r(raw_link);
  // Codec 0x55 fails the record link's dag-cbor (0x71) check, yet passes the raw link reader.
  auto c = read_record_link(r);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().text(),
            "Msg(\"CID is not the content-addressable profile: expected dag-cbor codec 0x71, got 0x55\")");
  Reader r2(raw_link);
  EXPECT_TRUE(read_raw_link(r2));
}

TEST(CborReader, SetCollapsesRepeatsListKeepsThem) {
  const Cid a = content_codec::dag_cbor_cid_unchecked(as_bytes("a"));
  const Cid b = content_codec::dag_cbor_cid_unchecked(as_bytes("b"));
  Bytes bytes;
  write_link_list({b, a, b}, bytes);
  Reader r(bytes);
  auto set = read_cid_list(r);
  ASSERT_TRUE(set);
  // The set drops the second b; the list reader below keeps all three in order.
  EXPECT_EQ(set->size(), 2u);
  EXPECT_TRUE(r.empty());
  Reader r2(bytes);
  auto list = read_cid_list_cbor(r2);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<Cid>{b, a, b}));
  // A forged count fails with Eof once the input ends.
  Bytes forged = from_hex("9affffffff");
  forged.insert(forged.end(), bytes.begin() + 1, bytes.end());
  Reader r3(forged);
  auto cut = read_cid_list_cbor(r3);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().text(), "Eof");
  Reader r4(keep(from_hex("9f")));
  // 0x9f opens an indefinite-length array, which the list reader refuses.
  EXPECT_EQ(read_cid_list(r4).error().text(), "IndefiniteSize");
}

TEST(CborReader, IntegerHeads) {
  struct Case {
    std::string input;
    bool wide;
    std::string text;
  };
  // read_u32 accepts heads up to 0x1a, so an eight-byte 0x1b head fails; 0x20 is negative and
  // exceeds either limit, reported as expecting major 0; 19 01 lacks its second byte.
  const std::vector<Case> cases = {
      {"17", true, "23"},
      {"1818", true, "24"},
      {"1b0000000100000000", true, "4294967296"},
      {"1b0000000100000000", false, "Mismatch { expect_major: 0, byte: 27 }"},
      {"1a00000002", false, "2"},
      {"20", true, "Mismatch { expect_major: 0, byte: 32 }"},
      {"19 01", true, "Eof"},
      {"", true, "Eof"},
  };
  for (const auto& c : cases) {
    Reader r(keep(from_hex(c.input)));
    std::string got;
    if (c.wide) {
      auto v = read_u64(r);
      got = v ? std::to_string(*v) : v.error().text();
    } else {
      auto v = read_u32(r);
      got = v ? std::to_string(*v) : v.error().text();
    }
    EXPECT_EQ(got, c.text) << c.input;
  }
}

TEST(CborReader, TextsAndHeads) {
  Reader chunked(keep(from_hex("7f 6161 6162 ff")));
  auto t = read_text(chunked);
  ASSERT_TRUE(t);
  // 0x7f opens an indefinite text; chunks "a" and "b" up to the 0xff break join into one owned
  // string.
  EXPECT_EQ(t->view(), "ab");
  Reader bad(keep(from_hex("62 61ff")));
  // 0xff is never valid UTF-8, so one byte is valid and a one-byte sequence is in error.
  EXPECT_EQ(read_text(bad).error().text(), "InvalidUtf8(Utf8Error { valid_up_to: 1, error_len: Some(1) })");
  Reader map_as_text(keep(from_hex("60")));
  EXPECT_EQ(read_map_head(map_as_text).error().text(), "Mismatch { expect_major: 5, byte: 96 }");
  // An unsigned head where a map is expected reads as a map of that many entries.
  Reader uint_as_map(keep(from_hex("02")));
  EXPECT_EQ(*read_map_head(uint_as_map), 2u);
  Reader indefinite(keep(from_hex("bf")));
  EXPECT_EQ(read_map_head(indefinite).error().text(), "IndefiniteSize");
  Reader enum_head(keep(from_hex("a2")));
  // Only a one-entry map (0xa1) names a variant; 0xa2 has two entries.
  EXPECT_EQ(read_variant_name(enum_head).error().text(), "TypeMismatch { name: \"enum\", byte: 162 }");
  Reader word(keep(from_hex("a1 6161 f6")));
  // The map's key is the name; the f6 value stays unread for the caller.
  EXPECT_EQ(read_variant_name(word)->view(), "a");
  Reader boolean(keep(from_hex("f6")));
  EXPECT_EQ(read_bool(boolean).error().text(), "TypeMismatch { name: \"bool\", byte: 246 }");
}

TEST(CborReader, SkipsOneItem) {
  // {"a": [1, 2]} then a trailing 07.
  Reader r(keep(from_hex("a1 6161 82 01 02 07")));
  ASSERT_TRUE(skip_cbor_item(r));
  EXPECT_EQ(r.remaining(), 1u);
  Reader indefinite(keep(from_hex("9f 01 bf 6161 02 ff ff 07")));
  ASSERT_TRUE(skip_cbor_item(indefinite));
  EXPECT_EQ(indefinite.remaining(), 1u);
  Reader tagged(keep(from_hex("d82a 42 0001 fb 0000000000000000")));
  ASSERT_TRUE(skip_cbor_item(tagged));
  // The tag and its three-byte string are skipped, leaving the float head and its eight bytes.
  EXPECT_EQ(tagged.remaining(), 9u);
  Reader reserved(keep(from_hex("1c")));
  // Head 0x1c uses the reserved argument 28.
  EXPECT_FALSE(skip_cbor_item(reserved));
  Reader cut(keep(from_hex("83 01")));
  EXPECT_EQ(skip_cbor_item(cut).error().text(), "Eof");
  Bytes deep(300, 0x81);
  deep.push_back(0x00);
  Reader too_deep(deep);
  // Three hundred nested one-element arrays exceed the reader's depth budget.
  EXPECT_EQ(skip_cbor_item(too_deep).error().text(), "DepthLimit");
}

TEST(CborReader, JsonValues) {
  Reader r(keep(from_hex("a2 6161 3bffffffffffffffff 6162 00")));
  auto v = read_json_value(r);
  ASSERT_FALSE(v);
  // Argument 2^64 - 1 stands for -2^64, below any 64-bit signed integer.
  EXPECT_EQ(v.error().text(), "Msg(\"JSON number out of range\")");
  Reader ok(keep(from_hex("a2 6162 83 20 fb3ff8000000000000 f5 6161 f6")));
  auto j = read_json_value(ok);
  ASSERT_TRUE(j) << j.error().text();
  // The CBOR gives key b first, yet the written object lists a first.
  EXPECT_EQ(json::write(*j), R"({"a":null,"b":[-1,1.5,true]})");
  // A 64-bit NaN, a 64-bit negative infinity and a 32-bit positive infinity.
  for (const char* not_finite : {"fb7ff8000000000000", "fbfff0000000000000", "fa7f800000"}) {
    SCOPED_TRACE(not_finite);
    Reader n(keep(from_hex(not_finite)));
    auto f = read_json_value(n);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().text(), "Msg(\"JSON number is not finite\")");
  }
}

TEST(NamesInMessages, Choices) {
  const std::array<std::string_view, 1> one = {"queued"};
  const std::array<std::string_view, 2> two = {"event", "name"};
  const std::array<std::string_view, 3> three = {"event", "reply", "verdict"};
  // One choice is named alone, two are joined by "or", three or more are listed after "one of".
  EXPECT_EQ(unknown_field_error("x", one).text(), "Msg(\"unknown field `x`, expected `queued`\")");
  EXPECT_EQ(unknown_field_error("x", two).text(), "Msg(\"unknown field `x`, expected `event` or `name`\")");
  EXPECT_EQ(unknown_field_error("x", three).text(),
            "Msg(\"unknown field `x`, expected one of `event`, `reply`, `verdict`\")");
  EXPECT_EQ(unknown_variant_error("Answer", std::array<std::string_view, 3>{"answer", "narration", "question"}).text(),
            "Msg(\"unknown variant `Answer`, expected one of `answer`, `narration`, `question`\")");
  EXPECT_EQ(missing_field("payload").text(), "Msg(\"missing field `payload`\")");
  EXPECT_EQ(missing_field_2("depth").text(), "Msg(\"missing field `depth`\")");
  EXPECT_EQ(duplicate_field("event").text(), "Msg(\"duplicate field `event`\")");
  // The result is the index of the matching name.
  EXPECT_EQ(*match_key("reply", three), 1u);
  // Profile messages gain a prefix naming the profile.
  EXPECT_EQ(codec_error_to_reader_error(content_codec::CodecError::profile("expected CIDv1, got V0")).text(),
            "Msg(\"CID is not the content-addressable profile: expected CIDv1, got V0\")");
}

}  // namespace
