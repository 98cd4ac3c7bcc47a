// Frame records, units and admission where Python cannot reach: minting with other ops, packets,
// the resolver's answers, the elision check and the error texts that only the kernel meets.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

#include "agent-frame/src/event/admission.hpp"
#include "agent-frame/src/event/encode.hpp"
#include "agent-frame/src/event/units.hpp"
#include "content-codec/canonical.hpp"
#include "content-codec/hex_test_support.hpp"

namespace agent_frame::event {
namespace {

using content_codec::testing::from_hex;

// A non-owning view over the string's characters, so the string must outlive it; the tests use
// literals and named strings for that.
content_codec::ByteView bytes_of(std::string_view s) { return content_codec::as_bytes(s); }
// Raw identifier of the text's bytes, used for payloads, sources, roots and expected elided
// identifiers.
Cid raw(std::string_view s) { return content_codec::raw_cid(bytes_of(s)); }

// Byte-subsequence search, so a test can check one encoded fragment without pinning the whole
// record.
bool contains(const content_codec::Bytes& hay, const content_codec::Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}
// Expected link encoding: fixed header bytes followed by the identifier's binary form.
content_codec::Bytes link(const Cid& c) {
  content_codec::Bytes out = from_hex("D8 2A 58 25 00");
  c.append_binary(out);
  return out;
}

// Every body built below names this root.
const Cid kRoot = *root_id(RootEvent{RootKind::OperatorPrompt, raw("abc"), 0});

// Field order is root, origin, kind, payload, seq, sources, depth; the payload is fixed, so tests
// vary seq to get different event ids for otherwise equal bodies.
EventBody body(Origin origin, EventKind kind, CidSet sources = {}, std::uint32_t depth = 0, std::uint64_t seq = 0) {
  return EventBody{kRoot, origin, std::move(kind), raw("payload"), seq, std::move(sources), depth};
}

// A resolver over admitted nodes keyed by their ids.
struct Index {
  // A std::map, so node addresses stay fixed as more nodes are added and pointers handed out by
  // the resolver stay valid.
  std::map<Cid, EventNode> nodes;
  // Keys each node by its computed event id, so a resolver over this index passes
  // re-identification; adding an equal node again keeps the first.
  Cid add(EventNode n) {
    Cid id = *event_id(n);
    nodes.emplace(id, std::move(n));
    return id;
  }
  // Captures this, so the index must outlive the resolver and stay in place. Unknown ids give
  // nullptr, which admission reports as Unauthorized.
  Resolver resolver() const {
    return [this](const Cid& c) -> const EventNode* {
      auto it = nodes.find(c);
      return it == nodes.end() ? nullptr : &it->second;
    };
  }
};

// Collapses the result to "admitted" or to the error's display text, so whole messages can be
// compared.
std::string admit_error(const EventBody& b, const CidSet& parents, const Index& index) {
  auto r = admit(b, parents, index.resolver());
  return r ? std::string("admitted") : r.error().fmt();
}

// Identities are pinned as strings; the unit spans [1, 3) of "abc", so its elided identifier is
// that of "bc". Withdrawing it and setting depth 7 keeps the unit id but changes the transfer
// bytes.
TEST(FrameRecords, ExampleIdentities) {
  EXPECT_EQ(kRoot.to_string(), "bafyr4iem5ot2ng4jgg2vv57c4eiwuset7izk2yivq3c6lfihnpl2txfi2q");
  auto unit = mint_derivation(DerivationOp::Elide, bytes_of("abc"), 1, 3, kRoot);
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit_id(*unit)->to_string(), "bafyr4ifk7sjgubtscuvaczkeekeqzc7hm5mgxobo2xpscdefmhgi2dn6ym");
  EXPECT_EQ(unit_id(unit->derivation()), unit_id(*unit));
  EXPECT_EQ(unit->elided, raw("bc"));
  EXPECT_EQ(unit->life, Lifecycle::Live);
  RawUnit withdrawn = *unit;
  withdrawn.life = Lifecycle::Withdrawn;
  withdrawn.depth = 7;
  EXPECT_EQ(unit_id(withdrawn), unit_id(*unit));
  EXPECT_NE(encode_raw_unit(withdrawn), encode_raw_unit(*unit));
  EventNode node{body(Origin::Operator, Observation{}), {}};
  node.payload.payload = raw("abc");
  EXPECT_EQ(event_id(node)->to_string(), "bafyr4iasm52ucrbthi5tlwi75mov7r3x6xgixwc6g5ofyfroqtsifag3ae");
}

// Checks fragments of the encoded records: unit lists keep order and repeats (kRoot twice), while
// sources are a set written in identifier order whatever the input order.
TEST(FrameRecords, RecordBytes) {
  EXPECT_EQ(*encode_packet(PacketNode{}),
            from_hex("A2 67 70 61 72 65 6E 74 73 80 67 70 61 79 6C 6F 61 64 A1 65 75 6E 69 74 73 80"));
  // units keep their order and repeats
  auto units = *encode_packet(PacketNode{{{kRoot, raw("x"), kRoot}}, {}});
  // The expected list is an array header followed by the three links in input order.
  content_codec::Bytes listed = from_hex("83");
  for (const Cid& c : {kRoot, raw("x"), kRoot}) {
    auto l = link(c);
    listed.insert(listed.end(), l.begin(), l.end());
  }
  EXPECT_TRUE(contains(units, listed));
  EXPECT_TRUE(content_codec::verify_canonical(units));

  // Encodes a harness event of the given kind with no sources, so the kind's map can be found in
  // the bytes.
  auto kind_bytes = [](EventKind kind) { return *encode_event(EventNode{body(Origin::Harness, std::move(kind)), {}}); };
  EXPECT_TRUE(contains(kind_bytes(Verdict{VerdictClass::Answer}),
                       from_hex("A1 67 76 65 72 64 69 63 74 A1 67 76 65 72 64 69 63 74 66 61 6E 73 77 65 72")));
  auto elision = from_hex("A1 67 65 6C 69 73 69 6F 6E A1 64 75 6E 69 74");
  auto l = link(kRoot);
  elision.insert(elision.end(), l.begin(), l.end());
  EXPECT_TRUE(contains(kind_bytes(Elision{kRoot}), elision));

  // sources: raw identifiers before structured ones, in any input order
  CidSet sources{kRoot, raw("r")};
  auto sorted = *encode_event(EventNode{body(Origin::Tool, Retrieval{}, sources), {}});
  auto expected = from_hex("67 73 6F 75 72 63 65 73 82");
  for (const Cid& c : {raw("r"), kRoot}) {
    auto lc = link(c);
    expected.insert(expected.end(), lc.begin(), lc.end());
  }
  EXPECT_TRUE(contains(sorted, expected));

  // The two seq values lie on either side of the largest 32-bit value, so under the shortest-head
  // rule their expected heads differ in width.
  auto seq_bytes = [](std::uint64_t seq) {
    return *encode_event(EventNode{body(Origin::Model, Observation{}, {}, 0, seq), {}});
  };
  EXPECT_TRUE(contains(seq_bytes(0xFFFFFFFFull), from_hex("63 73 65 71 1A FF FF FF FF")));
  EXPECT_TRUE(contains(seq_bytes(0x100000000ull), from_hex("63 73 65 71 1B 00 00 00 01 00 00 00 00")));
  // Depth is written as given even at the largest uint32, a value admission would refuse.
  auto deep = *encode_event(EventNode{body(Origin::Model, Observation{}, {}, 0xFFFFFFFFu), {}});
  EXPECT_TRUE(contains(deep, from_hex("65 64 65 70 74 68 1A FF FF FF FF")));
}

// Zero and one parent are kept; a fork with two parents is dropped with 2 as the error.
TEST(FrameRecords, PacketChainRule) {
  EXPECT_TRUE(agent_frame::check_packet_parents(PacketNode{}));
  EXPECT_TRUE(agent_frame::check_packet_parents(PacketNode{{}, {kRoot}}));
  PacketNode forked{{}, {kRoot, raw("other")}};
  auto r = agent_frame::check_packet_parents(forked);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), 2u);
}

// The cases show the check order: Generate over the empty span [5, 5) still reports its class, so
// the class is checked first; the reversed [7, 2) counts as empty rather than outside; [1, 9) lies
// outside 3 bytes.
TEST(Units, MintingChecksInOrder) {
  struct Case {
    DerivationOp op;
    std::uint64_t start, end;
    std::string text;
  } cases[] = {
      {DerivationOp::Concise, 1, 2,
       "v0 mints elision only: `Concise` has verification class `Ground`, which has no implementation and no "
       "calibrated threshold. Minting it would produce a unit whose check nobody can run."},
      {DerivationOp::Generate, 5, 5,
       "v0 mints elision only: `Generate` has verification class `GroundAttest`, which has no implementation and no "
       "calibrated threshold. Minting it would produce a unit whose check nobody can run."},
      {DerivationOp::Elide, 5, 5, "span [5, 5) covers no bytes: a unit that addresses nothing cannot be re-derived"},
      {DerivationOp::Elide, 7, 2, "span [7, 2) covers no bytes: a unit that addresses nothing cannot be re-derived"},
      {DerivationOp::Elide, 1, 9, "span [1, 9) does not lie within a source of 3 bytes"},
  };
  for (const auto& c : cases) {
    auto r = mint_derivation(c.op, bytes_of("abc"), c.start, c.end, kRoot);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().fmt(), c.text);
  }
  // A span over the whole source verifies with length and source length both 3.
  auto all = mint_derivation(DerivationOp::Elide, bytes_of("abc"), 0, 3, kRoot);
  ASSERT_TRUE(all);
  auto range = verify_unit_bytes(*all, bytes_of("abc"));
  ASSERT_TRUE(range);
  EXPECT_EQ(range->length, 3u);
  EXPECT_EQ(range->source_length, 3u);
  EXPECT_EQ(range->elided, raw("abc"));
}

// Shows where verification and unit admission part: a reversed span is reported as outside, and an
// empty span passes verification but admit_unit refuses it.
TEST(Units, VerificationAndAdmissionTexts) {
  RawUnit unit = *mint_derivation(DerivationOp::Elide, bytes_of("abc"), 1, 3, kRoot);
  // "abd" has the same length as "abc", so the failure is the source identifier, reported over 3
  // supplied bytes.
  auto other = verify_unit_bytes(unit, bytes_of("abd"));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().fmt(), "source mismatch (declared " + raw("abc").to_string() + ", recomputed " +
                                     raw("abd").to_string() +
                                     ") over 3 supplied bytes: this is not the material the unit was derived from");
  RawUnit reversed = unit;
  reversed.span = {3, 1};
  EXPECT_EQ(verify_unit_bytes(reversed, bytes_of("abc")).error().fmt(),
            "span [3, 1) does not lie within a source of 3 bytes: the address does not resolve, so there is nothing "
            "to re-derive");
  RawUnit empty = unit;
  empty.span = {2, 2};
  empty.elided = raw("");
  EXPECT_TRUE(verify_unit_bytes(empty, bytes_of("abc")));  // verification alone lets an empty range pass
  EXPECT_EQ(admit_unit(empty).error().fmt(), "decoded unit's span [2, 2) covers no bytes and so addresses nothing");
  // With Concise the op is refused before the depth is compared; switching to Elide leaves only
  // depth 1 against the implied 0.
  RawUnit deep = unit;
  deep.depth = 1;
  deep.op = DerivationOp::Concise;
  EXPECT_EQ(admit_unit(deep).error().fmt(),
            "decoded unit declares `Concise` (verification class `Ground`), which v0 does not admit: its check has "
            "no implementation, so the unit would be unverifiable evidence");
  deep.op = DerivationOp::Elide;
  EXPECT_TRUE(admit_unit(deep).error().fmt().starts_with(
      "decoded unit declares depth 1, but `Elide` over source material implies depth 0. "));
  UnitVerifyError unresolved{UnitVerifyError::SourceUnresolved{raw("abc"), "gone"}};
  EXPECT_EQ(unresolved.fmt(), "source " + raw("abc").to_string() + " could not be resolved: gone");
}

// Parents {a, unknown, unknown2} resolve in identifier order, so the error names the smaller
// unknown, whichever that is.
TEST(Admission, ResolverAnswers) {
  Index index;
  Cid a = index.add(EventNode{body(Origin::Model, Observation{}, {}, 0, 1), {}});
  Cid b = index.add(EventNode{body(Origin::Model, Observation{}, {}, 0, 2), {}});
  Cid unknown = *event_id(EventNode{body(Origin::Model, Observation{}, {}, 0, 3), {}});
  Cid unknown2 = *event_id(EventNode{body(Origin::Model, Observation{}, {}, 0, 4), {}});
  EXPECT_EQ(admit_error(body(Origin::Tool, Observation{}), {a, b}, index), "admitted");
  EXPECT_EQ(admit_error(body(Origin::Tool, Observation{}), {a, unknown, unknown2}, index),
            "event reference is absent or unauthorized: " + std::min(unknown, unknown2).to_string());
  // a resolver that answers with another event is caught by re-identifying what it gave
  Resolver liar = [&](const Cid&) -> const EventNode* { return &index.nodes.at(b); };
  // The liar answers b for a, so the recomputed id b differs from the requested a.
  auto r = admit(body(Origin::Tool, Observation{}), {a}, liar);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().fmt(), "event reference " + a.to_string() + " resolves to " + b.to_string());
  // no resolver knows nothing
  EXPECT_EQ(admit(body(Origin::Tool, Observation{}), {a}, nullptr).error().fmt(),
            "event reference is absent or unauthorized: " + a.to_string());
}

// Worked case: the source's depth 4294967295 plus one saturates to 4294967295, which exceeds one
// and gives DepthBound instead of wrapping to 0. An intervention with no sources has g 0 and depth
// 1.
TEST(Admission, DepthSaturatesBeforeTheBound) {
  Index index;
  // Not admissible itself, but a resolver may hand it out: g + 1 stops at the largest value.
  Cid top = index.add(EventNode{body(Origin::Harness, Intervention{}, {}, 0xFFFFFFFFu), {}});
  auto r = admit(body(Origin::Harness, Intervention{}, {top}, 1), {top}, index.resolver());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().fmt(), "event generation depth 4294967295 exceeds the bound of one");
  auto depth = admit_frame_event(body(Origin::Harness, Intervention{}, {}, 1), {}, index.resolver());
  ASSERT_TRUE(depth);
  EXPECT_EQ(*depth, 1u);
}

// No sources gives the Invalid text; one source missing from the resolved map throws logic_error
// instead.
TEST(Admission, SingleSourceNeedsAResolvedParent) {
  ResolvedParents none;
  EXPECT_EQ(single_derivation_source(body(Origin::Tool, Retrieval{}), none).error().fmt(),
            "invalid event: operation requires exactly one derivation source");
  EXPECT_THROW((void)single_derivation_source(body(Origin::Tool, Retrieval{}, {kRoot}), none), std::logic_error);
}

// The elision keeps its source's Tool origin and depth 0, so it is admitted; its unit covers [0,
// 5) of "hello world".
TEST(Admission, ElisionCheck) {
  const std::string material = "hello world";
  Index index;
  EventNode source{body(Origin::Tool, Observation{}), {}};
  source.payload.payload = raw(material);
  Cid source_id = index.add(source);
  RawUnit unit = *mint_derivation(DerivationOp::Elide, bytes_of(material), 0, 5, kRoot);
  Cid uid = *unit_id(unit);
  auto elision = admit(body(Origin::Tool, Elision{uid}, {source_id}), {source_id}, index.resolver());
  ASSERT_TRUE(elision);

  auto ok = verify_elision(*elision, unit, source, bytes_of(material));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->start, 0u);
  EXPECT_EQ(ok->end, 5u);

  const std::string mismatch = "invalid event: elision unit, source, or root does not match the event";
  // Passing the source observation as the event fails the kind check before anything else.
  EXPECT_EQ(verify_elision(source, unit, source, bytes_of(material)).error().fmt(),
            "invalid event: event is not an elision");
  RawUnit other_root = unit;
  other_root.root = raw("elsewhere");
  EXPECT_EQ(verify_elision(*elision, other_root, source, bytes_of(material)).error().fmt(), mismatch);
  // The span [1, 5) gives a unit id other than the one the elision names.
  RawUnit other_unit = *mint_derivation(DerivationOp::Elide, bytes_of(material), 1, 5, kRoot);
  EXPECT_EQ(verify_elision(*elision, other_unit, source, bytes_of(material)).error().fmt(), mismatch);
  EventNode other_source = source;
  other_source.payload.payload = raw("other");
  // A changed payload changes the source's event id, so it is no longer among the elision's
  // sources.
  EXPECT_EQ(verify_elision(*elision, unit, other_source, bytes_of(material)).error().fmt(), mismatch);
  // right unit and source event, other bytes: the unit's own text, without a prefix
  auto bytes = verify_elision(*elision, unit, source, bytes_of("jello world"));
  ASSERT_FALSE(bytes);
  // "jello world" has the same length, so every identity check passes and the byte check reports
  // the source mismatch.
  EXPECT_TRUE(bytes.error().fmt().starts_with("source mismatch (declared " + raw(material).to_string()));
}

// Codec errors show their own text, with nothing added by EventError.
TEST(Admission, CodecErrorsDisplayTheirOwnText) {
  auto e = codec_error_to_event_error(content_codec::CodecError::not_canonical());
  EXPECT_EQ(e.fmt(), "bytes are valid CBOR but not canonical dag-cbor (re-encoding differs from the input)");
  EXPECT_EQ(box_event_error(content_codec::CodecError::round_trip()).fmt(),
            "typed round-trip mismatch: re-encoding the decoded value differs from the input");
  EventError depth{EventError::DepthMismatch{1, 0}};
  EXPECT_EQ(depth.fmt(), "event declares depth 1, but its derivation implies 0");
}

}  // namespace
}  // namespace agent_frame::event
