// Content identifiers: hashing, binary and text forms, parsing, profile checks, order.
#include <gtest/gtest.h>

#include "content-codec/base_encodings.hpp"
#include "content-codec/canonical.hpp"
#include "content-codec/codec_error.hpp"
#include "content-codec/hex_test_support.hpp"
#include "content-codec/profile.hpp"

namespace {

using namespace content_codec;
using content_codec::testing::hex_of;

// Upper-cases the hex text one character at a time, for the "F" form in ParsesTextForms. Each char
// is cast to unsigned char before std::toupper, because passing a negative char value to it is
// undefined.
std::string upper_hex_of(const Bytes& b) {
  std::string s = hex_of(b);
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Reduces a parse result to one string: the identifier's text on success, or the error's full text
// on failure. This lets each row of the case table check either outcome with a single EXPECT_EQ.
std::string parse_text(std::expected<Cid, CodecError> r) { return r ? r->to_string() : r.error().text(); }

// The binary form is 36 bytes: version 0x01, codec 0x55, then the multihash. The text is "b" plus
// unpadded base32 of those 36 bytes. 36 × 8 = 288 bits, and 288 / 5 = 57.6, which rounds up to 58
// characters; with the prefix that makes 59.
TEST(Cid, RawIdentifiers) {
  EXPECT_EQ(raw_cid(as_bytes("")).to_string(), "bafkr4ifpcne3t5pzugtkaqcn5i3nzskjtpfslsnnyejlpte2spfoihzsmi");
  EXPECT_EQ(raw_cid(as_bytes("abc")).to_string(), "bafkr4ideg6z2yocgkez77nr3outtvdnvjdcvqrs5phnqh7jvtrwnlpm5qu");
  const Cid c = raw_cid(as_bytes("abc"));
  EXPECT_EQ(c.to_string().size(), 59u);
  EXPECT_EQ(c.to_binary().size(), 36u);
  EXPECT_EQ(c.to_binary()[0], 0x01);
  EXPECT_EQ(c.to_binary()[1], 0x55);
}

// Every spelling in `forms` must parse to the same identifier. These include path prefixes ending
// in "/ipfs/", the whole text upper-cased (prefix included), an upper-case tail after "b",
// base58btc after "z", the two base64 variants after "m" and "M", and hex after "f" and "F".
TEST(Cid, ParsesTextForms) {
  const Cid c = dag_cbor_cid_unchecked(as_bytes("x"));
  const std::string text = c.to_string();
  std::string upper = text;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const Bytes bin = c.to_binary();
  const std::vector<std::string> forms = {
      text,
      "/ipfs/" + text,
      "some/path/ipfs/" + text,
      upper,
      "b" + upper.substr(1),
      "z" + base58btc_encode(bin),
      "m" + base64_encode(bin, false),
      "M" + base64_encode(bin, true),
      "f" + hex_of(bin),
      "F" + upper_hex_of(bin),
  };
  for (const auto& f : forms) {
    auto r = parse_dag_cbor_cid(f);
    ASSERT_TRUE(r) << f << ": " << r.error().text();
    EXPECT_EQ(*r, c) << f;
  }
  // Bytes after the digest are ignored.
  Bytes longer = bin;
  // Appending one byte after the 32-byte digest still parses, and the printed text equals the
  // original. So the extra byte does not survive into the parsed identifier.
  longer.push_back(0x01);
  auto r = parse_dag_cbor_cid("b" + base32_encode(longer));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->to_string(), text);
}

// One row of the failure table: `raw` picks parse_raw_cid over parse_dag_cbor_cid, and `expected`
// is the full text parse_text must produce.
struct ParseCase {
  std::string text;
  bool raw;
  std::string expected;
};

TEST(Cid, ParseAndProfileFailures) {
  const std::string raw_text = raw_cid(as_bytes("abc")).to_string();
  const std::string dag_text = dag_cbor_cid_unchecked(as_bytes("abc")).to_string();
  // A version-1 identifier over a SHA2-256 digest and one over a 16-byte BLAKE3 digest.
  Bytes sha = {0x01, 0x71, 0x12, 0x20};
  // The header is four bytes (version, codec, hash code, digest length 0x20), so resizing to 36
  // fills a 32-byte digest with 7s. short_digest likewise gets 4 + 16 = 20 bytes.
  sha.resize(36, 7);
  Bytes short_digest = {0x01, 0x71, 0x1e, 0x10};
  short_digest.resize(20, 7);
  Bytes v0 = {0x12, 0x20};
  v0.resize(34, 9);
  // The bytes are 0x12 0x20 plus 32 digest bytes, encoded in base58btc with no multibase prefix.
  // The assert pins this text at 46 characters before the table relies on it being read as a
  // version-0 identifier.
  const std::string v0_text = base58btc_encode(v0);
  ASSERT_EQ(v0_text.size(), 46u);
  // The first five rows are profile refusals of well-formed identifiers; the rest are reader
  // failures. Examples include an unknown prefix "x", a trailing "=", a text cut to 58 characters,
  // and a varint whose first byte 0x81 has its continuation bit set followed by 0x00.
  const std::vector<ParseCase> cases = {
      {raw_text, false, "CID is not the content-addressable profile: expected dag-cbor codec 0x71, got 0x55"},
      {dag_text, true, "CID is not the content-addressable profile: expected raw codec 0x55, got 0x71"},
      {"b" + base32_encode(sha), false, "CID is not the content-addressable profile: expected BLAKE3 multihash 0x1e, got 0x12"},
      {"b" + base32_encode(short_digest), false,
       "CID is not the content-addressable profile: expected a 32-byte digest, got 16 bytes"},
      {v0_text, false, "CID is not the content-addressable profile: expected CIDv1, got V0"},
      {"b", false, "invalid CID: Input too short"},
      {"", false, "invalid CID: Input too short"},
      {"/ipfs/b", false, "invalid CID: Input too short"},
      {"x" + dag_text.substr(1), false, "invalid CID: Failed to parse multihash"},
      {dag_text + "=", false, "invalid CID: Failed to parse multihash"},
      {dag_text.substr(0, 58), false, "invalid CID: Failed to parse multihash"},
      {"b" + base32_encode(Bytes{0x02, 0x71}), false, "invalid CID: Unrecognized CID version"},
      {"b" + base32_encode(Bytes{0x00, 0x71}), false, "invalid CID: CIDv0 cannot be specified in CIDv1 format"},
      {"b" + base32_encode(Bytes{0x01}), false, "invalid CID: failed to fill whole buffer"},
      {"b" + base32_encode(Bytes{0x01, 0x71, 0x1e, 0x20, 0x00}), false, "invalid CID: Failed to parse multihash"},
      {"b" + base32_encode(Bytes{0x81, 0x00, 0x71}), false, "invalid CID: Failed to decode unsigned varint format"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_text(c.raw ? parse_raw_cid(c.text) : parse_dag_cbor_cid(c.text)), c.expected) << c.text;
  }
  // For InvalidCid the reader's own message is also kept in `cause`, apart from the prefixed text,
  // and is checked here directly.
  auto cause = parse_dag_cbor_cid("xyz");
  ASSERT_FALSE(cause);
  EXPECT_EQ(cause.error().kind, CodecError::Kind::InvalidCid);
  EXPECT_EQ(cause.error().cause, "Failed to parse multihash");
}

// Four inputs under two codecs give eight distinct entries. Iteration must yield every raw entry
// before any dag-cbor entry, and within one codec the digests must strictly increase bytewise.
TEST(Cid, OrderPutsRawBeforeDagCbor) {
  CidSet set;
  for (const char* s : {"a", "b", "c", "d"}) {
    set.insert(dag_cbor_cid_unchecked(as_bytes(s)));
    set.insert(raw_cid(as_bytes(s)));
  }
  bool seen_dag = false;
  for (const auto& c : set) {
    if (c.codec == kDagCborCodec) seen_dag = true;
    if (c.codec == kRawCodec) {
      EXPECT_FALSE(seen_dag);
    }
  }
  auto it = set.begin();
  // Dereferencing begin() is fine here because the set was just filled with eight entries.
  Cid prev = *it++;
  for (; it != set.end(); ++it) {
    if (it->codec == prev.codec) {
      EXPECT_TRUE(std::lexicographical_compare(prev.digest.begin(), prev.digest.end(), it->digest.begin(),
                                               it->digest.end()));
    }
    prev = *it;
  }
}

// Backend's own text names only the operation and drops the cause. store_error_message instead
// prints "Get" or "Insert" with the cause, and falls back to text() for the other kinds.
TEST(CodecErrorTexts, EveryVariant) {
  EXPECT_EQ(CodecError::encode_failed(WriteFault::msg("m")).text(), "failed to encode value as canonical dag-cbor: Msg(\"m\")");
  EXPECT_EQ(CodecError::decode_failed(Fault::eof()).text(), "failed to decode value from canonical dag-cbor: Eof");
  EXPECT_EQ(CodecError::mismatch("a", "b").text(), "content verification failed: expected a, computed b");
  EXPECT_EQ(CodecError::not_canonical().text(),
            "bytes are valid CBOR but not canonical dag-cbor (re-encoding differs from the input)");
  EXPECT_EQ(CodecError::round_trip().text(),
            "typed round-trip mismatch: re-encoding the decoded value differs from the input");
  EXPECT_EQ(CodecError::invalid_cid("Input too short").text(), "invalid CID: Input too short");
  EXPECT_EQ(CodecError::profile("expected CIDv1, got V0").text(),
            "CID is not the content-addressable profile: expected CIDv1, got V0");
  const Cid c = raw_cid(as_bytes("abc"));
  const std::string t = c.to_string();
  EXPECT_EQ(StoreError::not_found(c).text(), "node not found: " + t);
  EXPECT_EQ(StoreError::from_codec(CodecError::round_trip()).text(), CodecError::round_trip().text());
  EXPECT_EQ(StoreError::backend(StoreOp::Get, "record is not a regular file").text(), "store backend error during get");
  EXPECT_EQ(StoreError::backend(StoreOp::Insert, "x").text(), "store backend error during insert");
  EXPECT_EQ(StoreError::collision(c).text(), "content-id collision: " + t + " already holds different bytes");
  EXPECT_EQ(StoreError::identity_mismatch(c).text(), "typed read did not preserve the identity named by " + t);
  EXPECT_EQ(store_error_message(StoreError::backend(StoreOp::Get, "record bytes exceed limit 5")),
            "Get: record bytes exceed limit 5");
  EXPECT_EQ(store_error_message(StoreError::backend(StoreOp::Insert, "store has no parent")), "Insert: store has no parent");
  EXPECT_EQ(store_error_message(StoreError::not_found(c)), "node not found: " + t);
}

TEST(FaultTexts, EveryKind) {
  // Msg quotes its detail, escaping the embedded quotes and the backslash.
  EXPECT_EQ(Fault::msg("say \"hi\" \\").text(), "Msg(\"say \\\"hi\\\" \\\\\")");
  EXPECT_EQ(Fault::eof().text(), "Eof");
  EXPECT_EQ(Fault::mismatch(5, 96).text(), "Mismatch { expect_major: 5, byte: 96 }");
  EXPECT_EQ(Fault::type_mismatch("enum", 162).text(), "TypeMismatch { name: \"enum\", byte: 162 }");
  EXPECT_EQ(Fault::unsupported(97).text(), "Unsupported { byte: 97 }");
  EXPECT_EQ(Fault::depth_limit().text(), "DepthLimit");
  EXPECT_EQ(Fault::trailing_data().text(), "TrailingData");
  EXPECT_EQ(Fault::indefinite_size().text(), "IndefiniteSize");
  EXPECT_EQ(Fault::invalid_utf8(3, std::nullopt).text(), "InvalidUtf8(Utf8Error { valid_up_to: 3, error_len: None })");
}

}  // namespace
