// The byte layouts the journal and its records are known by, reproduced exactly.
#include <gtest/gtest.h>

#include "agent-harness/src/codec/record_samples.hpp"
#include "content-codec/hex_test_support.hpp"

namespace agent_harness::codec {
namespace {

using samples::raw;
using samples::rec;
using content_codec::testing::from_hex;

// The single header byte is 0x60 plus the length, which is CBOR's short text-string form. It holds
// only for strings under 24 bytes, as every key and value in these tests is.
Bytes text(std::string_view s) {
  Bytes out{static_cast<std::uint8_t>(0x60 + s.size())};
  out.insert(out.end(), s.begin(), s.end());
  return out;
}
// A fixed five-byte prefix followed by the identifier's binary form. Because the prefix never
// varies, it fits only identifiers of the one length it states.
Bytes link(const Cid& cid) {
  Bytes out{0xD8, 0x2A, 0x58, 0x25, 0x00};
  content_codec::append(out, cid.to_binary());
  return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Each link takes 41 bytes, so the total is 1+8+1+41+8+1+12+1+6+41 = 120. The keys "parents" and
// "payload" have the same length, so bytewise order puts "parents" first.
TEST(RecordBytes, ObservationNodeWithOneParentIs120Bytes) {
  const Bytes bytes = *encode_journal_node(JournalNode{journal::Observation{rec("event")}, {rec("head")}});
  EXPECT_EQ(bytes.size(), 120u);
  EXPECT_EQ(bytes, cat({Bytes{0xA2}, text("parents"), Bytes{0x81}, link(rec("head")), text("payload"), Bytes{0xA1},
                        text("observation"), Bytes{0xA1}, text("event"), link(rec("event"))}));
  // The ten bytes skipped are the map header, the "parents" key and the array header. What follows
  // is the link prefix and the identifier's first four bytes, which pin the record-identifier
  // form.
  EXPECT_EQ(Bytes(bytes.begin() + 10, bytes.begin() + 19), from_hex("d8 2a 58 25 00 01 71 1e 20 "));
}

// Only the prefix up to the config map header and the final schema entry are checked. The config
// contents are left to the sample tests. The run map is ordered root, config, schema: shorter keys
// first, then bytewise.
TEST(RecordBytes, FirstNodeOfAJournal) {
  const Bytes bytes = *encode_journal_node(JournalNode{journal::Run{2, session::default_config(), rec("root")}, {}});
  const Bytes head = cat({Bytes{0xA2}, text("parents"), Bytes{0x80}, text("payload"), Bytes{0xA1}, text("run"), Bytes{0xA3},
                          text("root"), link(rec("root")), text("config"), Bytes{0xAE}});
  ASSERT_GT(bytes.size(), head.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + head.size()), head);
  const Bytes tail = cat({text("schema"), Bytes{0x02}});
  EXPECT_EQ(Bytes(bytes.end() - tail.size(), bytes.end()), tail);
}

// Key order in these expectations follows length first, then bytes. For example, "field",
// "schema", "entries", "renderer", "template", and "end" before "start".
TEST(RecordBytes, SmallRecordsByteForByte) {
  struct Case {
    const char* what;
    CodecResult<Bytes> bytes;
    Bytes expected;
  } cases[] = {
      {"card", encode_record(Card{"x", false, true, 12, "{}"}),
       from_hex("a5 63 63 69 64 61 78 65 62 79 74 65 73 0c 66 70 61 72 6b 65 64 f4 67 70 72 65 76 69 65 77 62 7b 7d 68 72 65 71 "
           "75 69 72 65 64 f5 ")},
      {"actor", encode_actor(Actor{"m", "h"}), from_hex("a2 65 6d 6f 64 65 6c 61 6d 67 68 61 72 6e 65 73 73 61 68 ")},
      {"budget 65536", encode_composition_budget(65536), cat({Bytes{0xA1}, text("max_bytes"), from_hex("1a 00 01 00 00 ")})},
      {"refused for capacity", encode_record(DecisionVerdict{verdict::Refused{RefusalCause::Capacity}}),
       from_hex("a1 67 52 65 66 75 73 65 64 68 43 61 70 61 63 69 74 79 ")},
      {"accepted", encode_record(DecisionVerdict{verdict::Accepted{}}), from_hex("68 41 63 63 65 70 74 65 64 ")},
      {"change actions", encode_record(std::vector<ChangeAction>{ChangeAction::Include, ChangeAction::Park, ChangeAction::Summarise}),
       from_hex("83 67 49 6e 63 6c 75 64 65 64 50 61 72 6b 69 53 75 6d 6d 61 72 69 73 65 ")},
      {"request record without composition", encode_request_record(RequestRecord{std::nullopt, rec("p"), raw("c"), "openai"}),
       cat({Bytes{0xA3}, text("format"), text("openai"), text("commitment"), link(raw("c")), text("projection"), link(rec("p"))})},
      {"started", encode_record(ToolSlotChange{slot::Started{}}), text("started")},
      {"pins without entries", encode_pins(Pins{"o", {}}), cat({Bytes{0xA2}, text("entries"), Bytes{0xA0}, text("objective"), text("o")})},
      {"empty projection", encode_projection(Projection{1, "r", "f", raw("t"), {}}),
       cat({Bytes{0xA5}, text("field"), text("f"), text("schema"), Bytes{0x01}, text("entries"), Bytes{0x80}, text("renderer"),
            text("r"), text("template"), link(raw("t"))})},
      {"span", encode_record(Span{3, 9}), cat({Bytes{0xA2}, text("end"), Bytes{0x09}, text("start"), Bytes{0x03}})},
  };
  // ASSERT_TRUE leaves the whole test when an encode fails, so later cases go unchecked.
  // SCOPED_TRACE names the case that failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.bytes.has_value());
    EXPECT_EQ(*c.bytes, c.expected);
  }
}

// The value 2^32 does not fit four bytes, so "total" must carry the eight-byte integer form. Both
// checks search anywhere in the bytes rather than at fixed offsets, and the decode must return the
// node unchanged.
TEST(RecordBytes, WideIntegersAndRawLinks) {
  const RetrievalNode node{RetrievalBody{rec("p"), {0, 1}, std::uint64_t{1} << 32, raw("s"), {}}, {rec("p")}};
  const Bytes bytes = *encode_retrieval(node);
  const Bytes total = cat({text("total"), from_hex("1b 00 00 00 01 00 00 00 00 ")});
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), total.begin(), total.end()), bytes.end());
  // The same link prefix as a record link, but the first identifier bytes are those of a material
  // identifier built by raw.
  const Bytes raw_link = from_hex("d8 2a 58 25 00 01 55 1e 20 ");
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), raw_link.begin(), raw_link.end()), bytes.end());
  auto back = decode_retrieval(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, node);
}

}  // namespace
}  // namespace agent_harness::codec
