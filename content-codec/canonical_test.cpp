// The canonical check: what passes, and every refusal with its exact text.
#include <gtest/gtest.h>

#include <random>

#include "content-codec/canonical.hpp"
#include "content-codec/dag_cbor.hpp"
#include "content-codec/hex_test_support.hpp"

namespace {

using content_codec::Bytes;
using content_codec::testing::from_hex;

// Turns the check's outcome into one string, "ok" or the error's full text, so each table row
// compares a single value.
std::string check_text(const Bytes& b) {
  auto r = content_codec::verify_canonical(b);
  return r ? std::string("ok") : r.error().text();
}

// Decode and encode failures append the decoder's or encoder's own message to these prefixes,
// while the not-canonical text stands alone.
const std::string kDecode = "failed to decode value from canonical dag-cbor: ";
const std::string kEncode = "failed to encode value as canonical dag-cbor: ";
const std::string kNotCanonical =
    "bytes are valid CBOR but not canonical dag-cbor (re-encoding differs from the input)";
// 64 hex digits give the 32 digest bytes that the link rows' multihash headers 1e20 and 1220
// declare.
const std::string kDigest = "0000000000000000000000000000000000000000000000000000000000000000";

// One table row: a name printed when the row fails, the input as hex, and the expected outcome
// text.
struct Case {
  const char* name;
  std::string input;  // hex
  std::string text;
};

// In the link rows, d82a is tag 42 and 5825 a byte string of 37 bytes: 00 followed by the 36-byte
// binary identifier 01 71 1e 20 plus the digest. The wide-head rows decode to the same values as
// shorter heads, such as 05 for 1805, so their re-encoding differs. Keys order by length, then
// bytewise, so "b" (6162) precedes "aa" (626161).
TEST(CanonicalCheck, Table) {
  const std::vector<Case> cases = {
      {"empty map", "a0", "ok"},
      {"null", "f6", "ok"},
      {"empty array", "80", "ok"},
      {"link", "d82a582500 01711e20" + kDigest, "ok"},
      {"raw link", "d82a582500 01551e20" + kDigest, "ok"},
      {"v0 link", "d82a582300 1220" + kDigest, "ok"},
      {"integer", "05", "ok"},
      {"negative", "3903e7", "ok"},
      {"largest negative", "3bffffffffffffffff", "ok"},
      {"float", "fb3ff0000000000000", "ok"},
      {"keys short first", "a2 6162 01 626161 02", "ok"},
      {"keys bytewise", "a2 6161 01 6162 02", "ok"},
      {"wide head", "1805", kNotCanonical},
      {"wide head 16", "190005", kNotCanonical},
      {"wide head 32", "1a00000005", kNotCanonical},
      {"wide head 64", "1b0000000000000005", kNotCanonical},
      {"wide text head", "780161", kNotCanonical},
      {"wide array head", "9800", kNotCanonical},
      {"keys unsorted", "a2 626262 01 6161 02", kNotCanonical},
      {"keys equal length unsorted", "a2 6162 01 6161 02", kNotCanonical},
      {"keys long first", "a2 626161 01 6162 02", kNotCanonical},
      {"single float", "fa3f800000", kNotCanonical},
      {"link with extra bytes", "d82a582600 01711e20" + kDigest + "00", kNotCanonical},
      {"indefinite key", "a1 7f 6161 ff 01", kNotCanonical},
      {"duplicate key", "a2 6161 01 6161 02", kDecode + "Msg(\"Duplicate map key\")"},
      {"indefinite array", "9fff", kDecode + "IndefiniteSize"},
      {"indefinite map", "bfff", kDecode + "IndefiniteSize"},
      {"indefinite text", "7f6161ff", kDecode + "IndefiniteSize"},
      {"indefinite bytes", "5f4161ff", kDecode + "IndefiniteSize"},
      {"break", "ff", kDecode + "IndefiniteSize"},
      {"trailing", "0000", kDecode + "TrailingData"},
      {"empty", "", kDecode + "Eof"},
      {"short argument", "19 01", kDecode + "Eof"},
      {"short text", "63 6161", kDecode + "Eof"},
      {"reserved ai", "1c", kDecode + "Mismatch { expect_major: 0, byte: 28 }"},
      {"reserved ai text", "7d", kDecode + "Mismatch { expect_major: 3, byte: 125 }"},
      {"tag 1", "c100", kDecode + "TypeMismatch { name: \"CBOR tag\", byte: 1 }"},
      {"tag 43", "d82b40", kDecode + "TypeMismatch { name: \"CBOR tag\", byte: 43 }"},
      {"tag 298 low byte", "d9012a00", kDecode + "TypeMismatch { name: \"CBOR tag\", byte: 42 }"},
      {"empty link", "d82a40", kDecode + "Msg(\"Invalid CID\")"},
      {"link without zero", "d82a420171", kDecode + "Msg(\"Invalid CID\")"},
      {"link of text", "d82a6161", kDecode + "Unsupported { byte: 97 }"},
      {"short digest", "d82a580900 01711e20 0000000000",
       kDecode + "Msg(\"Failed to deserialize CID: Failed to parse multihash\")"},
      {"cut varint", "d82a4200 81", kDecode + "Msg(\"Failed to deserialize CID: failed to fill whole buffer\")"},
      {"cid version 2", "d82a4300 0271", kDecode + "Msg(\"Failed to deserialize CID: Unrecognized CID version\")"},
      {"cid version 0 form", "d82a4300 0071",
       kDecode + "Msg(\"Failed to deserialize CID: CIDv0 cannot be specified in CIDv1 format\")"},
      {"non-shortest varint", "d82a4400 8100711e",
       kDecode + "Msg(\"Failed to deserialize CID: Failed to decode unsigned varint format\")"},
      {"undefined", "f7", kDecode + "Unsupported { byte: 247 }"},
      {"simple 8-bit", "f810", kDecode + "Unsupported { byte: 248 }"},
      {"half float", "f93c00", kDecode + "Unsupported { byte: 249 }"},
      {"simple 0", "e0", kDecode + "Unsupported { byte: 224 }"},
      {"simple fc", "fc", kDecode + "Unsupported { byte: 252 }"},
      {"invalid utf-8", "62 61ff", kDecode + "InvalidUtf8(Utf8Error { valid_up_to: 1, error_len: Some(1) })"},
      {"nan", "fb7ff8000000000000", kEncode + "Msg(\"Float must be a finite number, not Infinity or NaN\")"},
      {"infinity in list", "81fb7ff0000000000000", kEncode + "Msg(\"Float must be a finite number, not Infinity or NaN\")"},
      {"nan in map", "a16161fb7ff8000000000000", kEncode + "Msg(\"Struct value cannot be serialized.\")"},
      {"nan in list in map", "a1616181fb7ff8000000000000", kEncode + "Msg(\"Struct value cannot be serialized.\")"},
  };
  // The row's name is attached to the failure message, so a failing case is identified.
  for (const auto& c : cases) EXPECT_EQ(check_text(from_hex(c.input)), c.text) << c.name;
}

// 128 nested arrays around an empty one pass and 129 fail; 128 arrays with an integer inside the
// innermost also fail, so the depth counts the innermost item as well as the containers.
TEST(CanonicalCheck, NestingBudget) {
  auto nested = [](int depth, bool inner_item) {
    // depth-1 one-element arrays (0x81), then the innermost: an empty array (0x80), or a
    // one-element array holding the integer 0.
    Bytes b(static_cast<std::size_t>(depth - 1), 0x81);
    b.push_back(inner_item ? 0x81 : 0x80);
    if (inner_item) b.push_back(0x00);
    return b;
  };
  EXPECT_EQ(check_text(nested(128, false)), "ok");
  EXPECT_EQ(check_text(nested(129, false)), kDecode + "DepthLimit");
  EXPECT_EQ(check_text(nested(128, true)), kDecode + "DepthLimit");
  // Maps count the same as arrays.
  Bytes maps;
  // 127 one-entry maps keyed "a" around an empty map make 128 levels, the same depth as the
  // passing array case.
  for (int i = 0; i < 127; ++i) {
    maps.push_back(0xA1);
    maps.push_back(0x61);
    maps.push_back('a');
  }
  maps.push_back(0xA0);
  EXPECT_EQ(check_text(maps), "ok");
}

// Heads of an array (9b), a map (bb) and a byte string (5b) declaring 2^64-1 elements or bytes,
// with nothing after them, each fail with Eof.
TEST(CanonicalCheck, HugeDeclaredLengthFailsWithEof) {
  EXPECT_EQ(check_text(from_hex("9bffffffffffffffff")), kDecode + "Eof");
  EXPECT_EQ(check_text(from_hex("bbffffffffffffffff")), kDecode + "Eof");
  EXPECT_EQ(check_text(from_hex("5bffffffffffffffff")), kDecode + "Eof");
}

// Fixed expected texts check the hashing and the base32 text form end to end. 1805 is refused by
// cid_of_canonical, yet seal_canonical still pairs it with a DAG-CBOR identifier and keeps a view
// of the caller's own buffer, with the same data pointer.
TEST(CanonicalCheck, IdentifiersOfTheCheckedBytes) {
  auto null_id = content_codec::cid_of_canonical(from_hex("f6"));
  ASSERT_TRUE(null_id);
  EXPECT_EQ(null_id->to_string(), "bafyr4idbvg7rb4h75xd5y52ytlrkwtfibmagzadomy3oig3aiegnr4f3yq");
  auto map_id = content_codec::cid_of_canonical(from_hex("a0"));
  ASSERT_TRUE(map_id);
  EXPECT_EQ(map_id->to_string(), "bafyr4ia7stf7ge5tzyrsk6tskhva7sk2erkw5jqr4t4pi5pfjglrxlw3ai");
  const Bytes wide = from_hex("1805");
  auto refused = content_codec::cid_of_canonical(wide);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, content_codec::CodecError::Kind::NotCanonical);
  const auto sealed = content_codec::seal_canonical(wide);
  EXPECT_EQ(sealed.cid.codec, content_codec::kDagCborCodec);
  EXPECT_EQ(sealed.bytes.data(), wide.data());
}

// Whatever the insertion order, the keys come out as "a", "b", "aa", by length and then bytewise;
// DagInteger{true, 0} is written as 20, which CBOR reads as -1.
TEST(CanonicalCheck, EncoderSortsMapEntries) {
  using namespace content_codec;
  DagMap m;
  m.emplace("aa", DagValue(DagInteger{false, 1}));
  m.emplace("b", DagValue(DagInteger{true, 0}));
  m.emplace("a", DagValue(std::string("x")));
  auto bytes = encode_dag(DagValue(m));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, from_hex("a3 6161 6178 6162 20 626161 01"));
}

}  // namespace

namespace {

// Mutated and random inputs: every one passes or fails with a fixed text, never a crash (run
// under the sanitizer build as well).
TEST(CanonicalCheck, MutatedInputsFailCleanly) {
  // The seed is a four-entry map holding an array with a float, a link, a map with an indefinite
  // array, and an indefinite text, so edits start from bytes that reach many decoder paths.
  const Bytes seed = from_hex("a4 6161 82 01 fb3ff8000000000000 6162 d82a582500 01711e20" + kDigest +
                         " 6163 a1 6178 9f ff 6164 7f 6161 ff");
  // A fixed seed makes the 20000 mutated inputs the same on every run.
  std::mt19937 rng(1234);
  const std::string prefixes[] = {kDecode, kEncode, kNotCanonical};
  for (int n = 0; n < 20000; ++n) {
    Bytes b = seed;
    // Each input gets 1 to 4 edits, each one a byte overwrite, a truncation to a random length, or
    // a random byte insertion.
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 3) {
        case 0: b[rng() % b.size()] = static_cast<std::uint8_t>(rng()); break;
        case 1: b.resize(rng() % (b.size() + 1)); break;
        default: b.insert(b.begin() + static_cast<std::ptrdiff_t>(rng() % (b.size() + 1)), static_cast<std::uint8_t>(rng()));
      }
      // An emptied buffer gets one random byte, so the next rng() % b.size() never divides by
      // zero.
      if (b.empty()) b.push_back(static_cast<std::uint8_t>(rng()));
    }
    auto r = content_codec::verify_canonical(b);
    if (!r) {
      const std::string t = r.error().text();
      // Any failure must start with the decode or encode prefix or be exactly the not-canonical
      // text.
      EXPECT_TRUE(t.starts_with(prefixes[0]) || t.starts_with(prefixes[1]) || t == prefixes[2]) << t;
    }
  }
}

}  // namespace
