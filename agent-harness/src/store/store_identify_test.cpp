// Storing records under their identifiers, and the Integrity errors of the checks.
#include <gtest/gtest.h>

#include "agent-frame/src/event/encode.hpp"
#include "agent-frame/src/event/errors.hpp"
#include "agent-harness/src/codec/frame_record_readers.hpp"
#include "agent-harness/src/codec/record_samples.hpp"
#include "agent-harness/src/integrity_errors.hpp"
#include "agent-harness/src/store/map_record_store.hpp"
#include "agent-harness/src/store/store_identify.hpp"

namespace agent_harness::store {
namespace {

using codec::samples::raw;
using codec::samples::rec;
namespace ev = agent_frame::event;

// A journal observation of `event` with the single parent `head`; equal arguments give equal nodes
// and so equal encodings, which the deduplication test relies on.
codec::JournalNode observation(const char* event) { return {codec::journal::Observation{rec(event)}, {rec("head")}}; }

// The identifier hashes the encoded bytes, so the second store of an equal node finds its own
// bytes already there and is accepted, leaving one record; the identifier must also equal the
// unchecked DAG-CBOR hash of the same encoding.
TEST(StoreIdentify, StoringTwiceGivesOneIdentifierAndOneRecord) {
  MapRecordStore store;
  auto first = store_journal_node(store, observation("e"));
  auto second = store_journal_node(store, observation("e"));
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(store.size(), 1u);
  EXPECT_EQ(*first, content_codec::dag_cbor_cid_unchecked(*codec::encode_journal_node(observation("e"))));
  EXPECT_EQ(first->codec, content_codec::kDagCborCodec);
}

// For every routine, the stored value decodes back equal through its kind's reader, and root and
// unit identifiers agree with those agent_frame computes itself.
TEST(StoreIdentify, EveryRoutineStoresWhatItsReaderReadsBack) {
  MapRecordStore store;
  const codec::Projection projection{1, "json-messages-v1", "messages", raw("t"), {codec::samples::entry("e", "user", {0, 2})}};
  auto p = store_projection(store, projection);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(*codec::decode_projection(store, *p), projection);

  // The two request records differ only in `composition`, so different identifiers show the
  // optional field is part of the encoded bytes.
  const codec::RequestRecord without{std::nullopt, *p, raw("bytes"), "openai"};
  codec::RequestRecord with = without;
  with.composition = rec("decision");
  auto a = store_request_record(store, without);
  auto b = store_request_record(store, with);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(*a, *b);
  EXPECT_EQ(*codec::decode_request_record(store, *b), with);

  const ev::RootEvent root{ev::RootKind::OperatorPrompt, raw("prompt"), 0};
  auto r = store_root(store, root);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, *ev::root_id(root));
  EXPECT_EQ(*codec::decode_root(store, *r), root);

  const ev::Derivation unit{ev::DerivationOp::Elide, raw("source"), {1, 4}, raw("urc"), *r};
  auto u = store_derivation(store, unit);
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(*u, *ev::unit_id(unit));

  const codec::RetrievalNode receipt{codec::RetrievalBody{rec("pointer"), {0, 3}, 9, raw("abc"), {}}, {rec("pointer")}};
  // put_retrieval and store_retrieval take the same path, so one node gives one identifier and the
  // second call meets the first call's bytes.
  auto put = put_retrieval(store, receipt);
  auto stored = store_retrieval(store, receipt);
  ASSERT_TRUE(put.has_value() && stored.has_value());
  EXPECT_EQ(*put, *stored);
  auto put_projection_id = put_projection(store, projection);
  ASSERT_TRUE(put_projection_id.has_value());
  EXPECT_EQ(*put_projection_id, *p);
  auto put_node = put_journal_node(store, observation("x"));
  ASSERT_TRUE(put_node.has_value());
}

// A limit of 100 bytes is below this node's encoding; because the put comes last, the refusal
// leaves the store empty.
TEST(StoreIdentify, RecordOverTheLimitIsRefusedAndNothingStored) {
  MapRecordStore store(100);
  auto id = store_journal_node(store, observation("e"));
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error().display(), "frame storage: Insert: record bytes exceed limit 100");
  EXPECT_EQ(store.size(), 0u);
}

// force places the single byte 0xF6 under the node's real identifier, so the honest put meets
// other bytes there; the store_ form reports the collision text, the put_ form keeps the Collision
// kind.
TEST(StoreIdentify, OtherBytesUnderTheIdentifierAreACollision) {
  MapRecordStore store;
  const Bytes bytes = *codec::encode_journal_node(observation("e"));
  const Cid cid = content_codec::dag_cbor_cid_unchecked(bytes);
  store.force(cid, Bytes{0xF6});
  auto id = store_journal_node(store, observation("e"));
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error().display(), "frame storage: content-id collision: " + cid.to_string() + " already holds different bytes");
  auto plain = put_journal_node(store, observation("e"));
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().kind, StoreError::Kind::Collision);
}

// Fixed texts of the Integrity errors: each converter keeps its cause's wording, and a JSON error
// gains a line and column only when it carries them.
TEST(IntegrityErrors, Texts) {
  EXPECT_EQ(integrity_packet_parents(2).display(),
            "frame integrity: decoded packet has 2 parents: v0 mints a CHAIN, so a packet has zero parents (genesis) or "
            "exactly one. A node with several has no single `prior`, so it is neither genesis nor following \xE2\x80\x94 "
            "a third state no constructor can mint and no forensic reader can name.");
  EXPECT_EQ(integrity_from_utf8_error(text::Utf8Error{3, 1}).message, "invalid utf-8 sequence of 1 bytes from index 3");
  EXPECT_EQ(integrity_from_utf8_error(text::Utf8Error{5, std::nullopt}).message, "incomplete utf-8 byte sequence from index 5");
  EXPECT_EQ(integrity_from_codec_error(content_codec::CodecError::round_trip()).display(),
            "frame integrity: typed round-trip mismatch: re-encoding the decoded value differs from the input");
  EXPECT_EQ(integrity_from_json_error(::json::Error{"expected value", true, 1, 1}).message, "expected value at line 1 column 1");
  EXPECT_EQ(integrity_from_json_error(::json::Error{"recursion limit exceeded"}).message, "recursion limit exceeded");
  EXPECT_EQ(integrity("x").kind, ErrorKind::Integrity);
  EXPECT_EQ(integrity_2("y").display(), "frame integrity: y");
  EXPECT_EQ(integrity_3("").display(), "frame integrity: ");
  const ev::MintError mint{ev::MintError::EmptySpan{4, 4}};
  EXPECT_EQ(integrity_from_mint_error(mint).message, mint.fmt());
  // The harness codec's packet and event encoders must produce the same bytes as agent_frame's
  // own, here for a payload naming one unit twice and an event with one parent.
  const ev::PacketNode packet{ev::PacketPayload{{rec("u1"), rec("u1")}}, {}};
  EXPECT_EQ(*codec::encode_packet(packet), *ev::encode_packet(packet));
  const ev::EventNode event{ev::EventBody{rec("root"), ev::Origin::Tool, ev::Observation{}, raw("p"), 1, {}, 0}, {rec("x")}};
  EXPECT_EQ(*codec::encode_event(event), *ev::encode_event(event));
}

}  // namespace
}  // namespace agent_harness::store
