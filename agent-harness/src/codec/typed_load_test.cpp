// Store reads of typed records: each failure of the load, the canonical check, the typed read and
// the re-encoding comparison, as the harness error text the caller sees. Each case changes one
// thing in valid stored bytes.
#include <gtest/gtest.h>

#include <functional>

#include "agent-harness/src/codec/frame_record_readers.hpp"
#include "agent-harness/src/codec/record_samples.hpp"
#include "agent-harness/src/store/map_record_store.hpp"
#include "content-codec/dag_cbor.hpp"

namespace agent_harness::codec {
namespace {

using content_codec::DagInteger;
using content_codec::DagMap;
using content_codec::DagValue;
using samples::raw;
using samples::rec;
namespace ev = agent_frame::event;

// Prefix of every typed-read failure in a store read: the harness's "frame storage: " plus the
// codec's decode-failure text; each case appends the reader's own error after it.
const std::string kDecode = "frame storage: failed to decode value from canonical dag-cbor: ";

// A valid event node with every body field set and one parent, so each case below differs from the
// writer's output by one change.
ev::EventNode event_node() {
  ev::EventBody body{rec("root"), ev::Origin::Model, ev::Verdict{ev::VerdictClass::Answer}, raw("payload"), 7,
                     {rec("source")}, 1};
  return ev::EventNode{body, {rec("parent")}};
}

// Canonical bytes of `value` after `change` was applied to its generic form.
template <class T>
Bytes mutated(const T& value, const std::function<void(DagMap&)>& change) {
  // The change starts from the record's own writer output and is made on the generic dag-cbor form
  // rather than on raw bytes.
  auto dag = content_codec::decode_dag(*encode_record(value));
  EXPECT_TRUE(dag.has_value());
  change(std::get<DagMap>(dag->v));
  // Re-encoding the changed generic value yields canonical bytes, so the stored bytes pass the
  // canonical check and the failure comes from the typed read or the comparison.
  return *content_codec::encode_dag(*dag);
}

// Chain nodes hold their body under the key payload; the event cases edit that inner map.
DagMap& body_of(DagMap& node) { return std::get<DagMap>(node.at("payload").v); }

// Stores the bytes under their own identifier and reads them as T.
template <class T>
std::string load_error(const Bytes& bytes) {
  store::MapRecordStore store;
  // The identifier is computed from the bytes themselves and force stores them under it, so the
  // verified load's hash check passes and only the later steps can refuse.
  const Cid cid = content_codec::dag_cbor_cid_unchecked(bytes);
  store.force(cid, bytes);
  auto read = load_typed<T>(store, cid);
  // Returning "read" on success makes a case that wrongly reads show up as a text mismatch.
  if (read) return "read";
  // Every failure of load_typed becomes a harness error of kind Storage, whichever step raised it.
  EXPECT_EQ(read.error().kind, ErrorKind::Storage);
  return read.error().display();
}

TEST(TypedLoad, EventReaderFaults) {
  const ev::EventNode node = event_node();
  // Each case names the change, the edit on the node's generic map and the full expected text; for
  // example depth set to 2^32 needs the eight-byte head 0x1B, which the reader refuses as byte 27,
  // and a record link for payload or a raw link among sources breaks that field's profile.
  struct Case {
    const char* what;
    std::function<void(DagMap&)> change;
    std::string text;
  } cases[] = {
      {"body with one more key", [](DagMap& n) { body_of(n)["note"] = DagValue(std::string("x")); },
       kDecode + "Msg(\"unknown field `note`, expected one of `root`, `origin`, `kind`, `payload`, `seq`, `sources`, `depth`\")"},
      {"body without depth", [](DagMap& n) { body_of(n).erase("depth"); }, kDecode + "Msg(\"missing field `depth`\")"},
      {"body without root and depth",
       [](DagMap& n) {
         // With both fields gone the error names root alone, the first of the two in the body's
         // field order root, origin, kind, payload, seq, sources, depth.
         body_of(n).erase("depth");
         body_of(n).erase("root");
       },
       kDecode + "Msg(\"missing field `root`\")"},
      {"payload link of a record", [](DagMap& n) { body_of(n)["payload"] = DagValue(rec("payload")); },
       kDecode + "Msg(\"CID is not the content-addressable profile: expected raw codec 0x55, got 0x71\")"},
      {"verdict word maybe",
       [](DagMap& n) { body_of(n)["kind"] = DagValue(DagMap{{"verdict", DagValue(DagMap{{"verdict", DagValue(std::string("maybe"))}})}}); },
       kDecode + "Msg(\"unknown variant `maybe`, expected one of `answer`, `narration`, `question`\")"},
      {"kind as an integer", [](DagMap& n) { body_of(n)["kind"] = DagValue(DagInteger{false, 3}); },
       kDecode + "TypeMismatch { name: \"enum\", byte: 3 }"},
      {"unknown origin", [](DagMap& n) { body_of(n)["origin"] = DagValue(std::string("robot")); },
       kDecode + "Msg(\"unknown variant `robot`, expected one of `operator`, `model`, `tool`, `historical`, `harness`\")"},
      {"depth needing eight bytes", [](DagMap& n) { body_of(n)["depth"] = DagValue(DagInteger{false, std::uint64_t{1} << 32}); },
       kDecode + "Mismatch { expect_major: 0, byte: 27 }"},
      {"raw identifier among the sources", [](DagMap& n) { body_of(n)["sources"] = DagValue(content_codec::DagList{DagValue(raw("s"))}); },
       kDecode + "Msg(\"CID is not the content-addressable profile: expected dag-cbor codec 0x71, got 0x55\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole harness error text is compared, so the prefix, the error kind and the reader's
    // message must all match.
    EXPECT_EQ(load_error<ev::EventNode>(mutated(node, c.change)), c.text);
  }
}

// Root events are read the same way: an unknown kind word, an extra key and an empty map.
TEST(TypedLoad, RootReaderFaults) {
  const ev::RootEvent root{ev::RootKind::UserAction, raw("content"), 3};
  EXPECT_EQ(load_error<ev::RootEvent>(mutated(root, [](DagMap& m) { m["kind"] = DagValue(std::string("system")); })),
            kDecode + "Msg(\"unknown variant `system`, expected one of `operator_prompt`, `user_action`, `harness_event`\")");
  EXPECT_EQ(load_error<ev::RootEvent>(mutated(root, [](DagMap& m) { m["extra"] = DagValue(false); })),
            kDecode + "Msg(\"unknown field `extra`, expected one of `kind`, `content`, `seq`\")");
  // Clearing the map reports the first declared field, kind, as missing.
  EXPECT_EQ(load_error<ev::RootEvent>(mutated(root, [](DagMap& m) { m.clear(); })), kDecode + "Msg(\"missing field `kind`\")");
}

// Forms that the typed reader takes but the writer never produces: refused by the comparison,
// naming the identifier that was asked for.
template <class T>
std::function<std::string(const Bytes&)> reader_of() {
  // Wrapping load_error per type lets cases for different record types share one array.
  return [](const Bytes& bytes) { return load_error<T>(bytes); };
}

TEST(TypedLoad, IdentityMismatchNamesTheRequestedIdentifier) {
  // Each change leaves bytes the typed reader accepts, such as a null or a missing key for an
  // optional field or an extra key on a node, but re-encoding the value read gives bytes other
  // than those stored.
  struct Case {
    const char* what;
    Bytes bytes;
    std::function<std::string(const Bytes&)> read;
  } cases[] = {
      {"event node with a third key", mutated(event_node(), [](DagMap& n) { n["note"] = DagValue(DagInteger{false, 1}); }),
       reader_of<ev::EventNode>()},
      {"request record with composition null",
       mutated(RequestRecord{std::nullopt, rec("p"), raw("c"), "openai"}, [](DagMap& m) { m["composition"] = DagValue(); }),
       reader_of<RequestRecord>()},
      {"catalog with offered null", mutated(samples::catalog(false), [](DagMap& m) { m["offered"] = DagValue(); }),
       reader_of<Catalog>()},
      {"decision with queued null", mutated(samples::decision_refused(), [](DagMap& m) { m["queued"] = DagValue(); }),
       reader_of<Decision>()},
      {"decision without after", mutated(samples::decision_refused(), [](DagMap& m) { m.erase("after"); }),
       reader_of<Decision>()},
      {"page without next_offset", mutated(Page{rec("c"), std::nullopt, 0, 1, {}}, [](DagMap& m) { m.erase("next_offset"); }),
       reader_of<Page>()},
      {"retrieval node with a third key", mutated(RetrievalNode{RetrievalBody{rec("pointer"), {0, 1}, 1, raw("slice"), {}}, {rec("pointer")}},
               [](DagMap& n) { n["x"] = DagValue(); }),
       reader_of<RetrievalNode>()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Cid cid = content_codec::dag_cbor_cid_unchecked(c.bytes);
    // The text names the identifier computed from the changed bytes, which is the one load_error
    // stored them under and asked for.
    EXPECT_EQ(c.read(c.bytes), "frame storage: typed read did not preserve the identity named by " + cid.to_string());
  }
}

TEST(TypedLoad, LoadFailuresAsStorageErrors) {
  store::MapRecordStore store;
  const Bytes actor = *encode_actor(Actor{"m", "h"});
  const Cid actor_id = content_codec::dag_cbor_cid_unchecked(actor);

  // Nothing is stored yet, so the load fails before any reading and the error names the requested
  // identifier.
  auto missing = decode_actor(store, actor_id);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "frame storage: node not found: " + actor_id.to_string());

  // Bytes stored under another record's identifier.
  const Cid other = rec("other");
  // The actor bytes are placed under an unrelated identifier; the verified load rehashes them and
  // reports both the expected and the computed identifier.
  store.force(other, actor);
  auto swapped = decode_actor(store, other);
  ASSERT_FALSE(swapped.has_value());
  EXPECT_EQ(swapped.error().display(), "frame storage: content verification failed: expected " + other.to_string() +
                                           ", computed " + actor_id.to_string());

  // Valid CBOR that is not canonical: the eight-byte form of 65536.
  Bytes wide = *encode_composition_budget(65536);
  // The canonical encoding ends with 65536 in the five-byte form, head 0x1A and four bytes; those
  // five are dropped and replaced by head 0x1B and eight bytes holding 0x10000, the same value in
  // a longer form.
  wide.resize(wide.size() - 5);
  for (std::uint8_t b : {0x1B, 0, 0, 0, 0, 0, 1, 0, 0}) wide.push_back(b);
  const Cid wide_id = content_codec::dag_cbor_cid_unchecked(wide);
  // Stored under their own identifier, the bytes pass the hash check, so the canonical check is
  // the step that refuses them.
  store.force(wide_id, wide);
  auto not_canonical = decode_composition_budget(store, wide_id);
  ASSERT_FALSE(not_canonical.has_value());
  EXPECT_EQ(not_canonical.error().display(),
            "frame storage: bytes are valid CBOR but not canonical dag-cbor (re-encoding differs from the input)");

  // An extra key in a stored record fails the typed read.
  const Bytes extra = mutated(Actor{"m", "h"}, [](DagMap& m) { m["version"] = DagValue(DagInteger{false, 1}); });
  const Cid extra_id = content_codec::dag_cbor_cid_unchecked(extra);
  store.force(extra_id, extra);
  auto unknown = decode_actor(store, extra_id);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().display(), kDecode + "Msg(\"unknown field `version`, expected `model` or `harness`\")");
}

TEST(TypedLoad, ParentsOutOfOrderOrRepeatedAreRefusedByTheComparison) {
  const Cid a = rec("a");
  const Cid b = rec("b");
  // Ordering the pair by comparison keeps the out-of-order case out of order whatever values the
  // two identifiers have.
  const Cid low = std::min(a, b);
  const Cid high = std::max(a, b);
  Bytes node = *encode_record(event_node());
  auto dag = content_codec::decode_dag(node);
  ASSERT_TRUE(dag.has_value());
  // One list puts the parents in descending order and the other repeats one identifier; the reader
  // takes both, but re-encoding what it read does not give these bytes back.
  for (const auto& parents : {std::vector<Cid>{high, low}, std::vector<Cid>{low, low}}) {
    content_codec::DagList list;
    for (const auto& p : parents) list.emplace_back(p);
    std::get<DagMap>(dag->v)["parents"] = DagValue(list);
    const Bytes bytes = *content_codec::encode_dag(*dag);
    store::MapRecordStore store;
    const Cid cid = content_codec::dag_cbor_cid_unchecked(bytes);
    store.force(cid, bytes);
    auto read = decode_event(store, cid);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().display(), "frame storage: typed read did not preserve the identity named by " + cid.to_string());
  }
}

TEST(TypedLoad, SubmissionReportsRoundTripAndCanonicalFailures) {
  const Submission submission{std::nullopt, rec("catalog"), rec("actor"), samples::proposal()};
  const Bytes bytes = *encode_submission(submission);
  // Reading from bytes rather than a store gives codec errors without the storage prefix, and the
  // round-trip comparison still applies, as the null queued case shows.
  auto read = decode_submission(bytes);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, submission);

  const Bytes with_null = mutated(submission, [](DagMap& m) { m["queued"] = DagValue(); });
  auto null_queued = decode_submission(with_null);
  ASSERT_FALSE(null_queued.has_value());
  EXPECT_EQ(null_queued.error().text(), "typed round-trip mismatch: re-encoding the decoded value differs from the input");

  // A raw link in the actor field breaks its dag-cbor profile: 0x71 is expected and 0x55 is found.
  auto raw_actor = decode_submission(mutated(submission, [](DagMap& m) { m["actor"] = DagValue(raw("actor")); }));
  ASSERT_FALSE(raw_actor.has_value());
  EXPECT_EQ(raw_actor.error().text(), "failed to decode value from canonical dag-cbor: Msg(\"CID is not the "
                                      "content-addressable profile: expected dag-cbor codec 0x71, got 0x55\")");

  // A key removed inside the nested proposal map is reported by the inner record's reader.
  auto no_changes = decode_submission(mutated(submission, [](DagMap& m) {
    std::get<DagMap>(m.at("proposal").v).erase("changes");
  }));
  ASSERT_FALSE(no_changes.has_value());
  EXPECT_EQ(no_changes.error().text(), "failed to decode value from canonical dag-cbor: Msg(\"missing field `changes`\")");
}

TEST(TypedLoad, DecisionWordAndKeyLists) {
  const std::string prefix = "failed to decode value from canonical dag-cbor: ";
  // decode_record runs the typed reader alone, with no comparison, so only reader errors appear
  // here.
  auto decode = [](const Bytes& bytes) { return decode_record<Decision>(bytes); };
  auto with = [](const std::function<void(DagMap&)>& f) { return mutated(samples::decision_refused(), f); };
  struct Case {
    const char* what;
    Bytes bytes;
    std::string fault;
  } cases[] = {
      {"cause outside the six", with([](DagMap& m) { m["outcome"] = DagValue(DagMap{{"Refused", DagValue(std::string("Busy"))}}); }),
       "Msg(\"unknown variant `Busy`, expected one of `Stale`, `InvalidChange`, `RequiredInput`, `Capacity`, "
       "`NoProgress`, `Unsupported`\")"},
      // The word Accepted takes nothing after it; the null left over stands where a key must.
      {"Accepted as a one-entry map", with([](DagMap& m) { m["outcome"] = DagValue(DagMap{{"Accepted", DagValue()}}); }),
       "Mismatch { expect_major: 3, byte: 246 }"},
      {"verdict in lower case", with([](DagMap& m) { m["outcome"] = DagValue(std::string("accepted")); }),
       "Msg(\"unknown variant `accepted`, expected `Accepted` or `Refused`\")"},
      {"version needing eight bytes", with([](DagMap& m) { m["version"] = DagValue(DagInteger{false, std::uint64_t{1} << 32}); }),
       "Mismatch { expect_major: 0, byte: 27 }"},
      {"extra key", with([](DagMap& m) { m["zz"] = DagValue(); }),
       "Msg(\"unknown field `zz`, expected one of `queued`, `version`, `run`, `root`, `expected_head`, `catalog`, "
       "`proposal`, `actor`, `objective_ref`, `context_revision`, `pin_revision`, `pins`, `policy`, `before`, `after`, "
       "`outcome`, `elisions`, `bytes`\")"},
      {"extra key in an elision",
       with([](DagMap& m) {
         m["elisions"] = DagValue(content_codec::DagList{DagValue(DagMap{
             {"occurrence", DagValue(rec("o"))}, {"unit", DagValue(rec("u"))}, {"why", DagValue(std::string("x"))}})});
       }),
       "Msg(\"unknown field `why`, expected `occurrence` or `unit`\")"},
      {"raw unit in an elision",
       with([](DagMap& m) {
         m["elisions"] = DagValue(content_codec::DagList{DagValue(DagMap{{"occurrence", DagValue(rec("o"))}, {"unit", DagValue(raw("u"))}})});
       }),
       "Msg(\"CID is not the content-addressable profile: expected dag-cbor codec 0x71, got 0x55\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto read = decode(c.bytes);
    ASSERT_FALSE(read.has_value());
    // Wrapping the reader error with decode_failed gives the same text a store read carries after
    // its storage prefix.
    EXPECT_EQ(content_codec::CodecError::decode_failed(read.error()).text(), prefix + c.fault);
  }
  // 4294967295 is 2^32 − 1, the largest version with a four-byte head, and it reads back, while
  // 2^32 above is refused.
  Decision max_version = samples::decision_refused();
  max_version.version = 4294967295u;
  auto read = decode(*encode_record(max_version));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->version, 4294967295u);
}

}  // namespace
}  // namespace agent_harness::codec

namespace agent_harness::codec {
namespace {

// Success turns into the word "read", so a change that is not refused fails the comparison
// visibly.
template <class T>
std::string error_text(const ReadResult<T>& read) {
  return read ? "read" : read.error().text();
}

// The reader error kinds that the typed readers raise, each from one change to the valid bytes of
// a stored record, read by the typed reader alone (the canonical check that precedes it in a store
// read would refuse several of them first).
TEST(TypedLoad, ReaderErrorKindsFromOneChange) {
  const Bytes actor = *encode_actor(Actor{"m", "h"});  // a2 65 "model" 61 "m" 67 "harness" 61 "h"
  const Bytes projection = *encode_projection(Projection{1, "r", "f", raw("t"), {}});
  // Copies the bytes and overwrites the one at index at, for single-byte changes.
  auto with = [](Bytes bytes, std::size_t at, std::uint8_t byte) {
    bytes[at] = byte;
    return bytes;
  };
  // Keeps only the first size bytes.
  auto cut = [](const Bytes& bytes, std::size_t size) { return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)); };
  Bytes trailing = actor;
  // A zero byte after a complete map leaves input that the record reader does not consume.
  trailing.push_back(0x00);
  // The map head and the model entry take nine bytes (1 + 6 + 2); bytes 1 to 8 are that entry
  // again, so the map still declares two entries but both are model.
  Bytes model_twice = cut(actor, 9);  // the model entry again where the harness entry stood
  model_twice.insert(model_twice.end(), actor.begin() + 1, actor.begin() + 9);
  // Index 25 is the one-byte head of the empty entries list, after 1 + 6 + 2 + 7 + 1 + 8 bytes;
  // byte 16 in that count is the schema value 01, which the schema case sets to 0x60, an empty
  // text.
  const std::size_t entries_head = 25;  // a5 65 "field" 61 "f" 66 "schema" 01 67 "entries" 80
  // Pins the layout the index cases rely on, so a change in the projection encoding fails here
  // rather than in an unrelated case.
  ASSERT_EQ(projection[entries_head], 0x80);
  // By the actor layout, index 8 is the model value's single character and index 2 the first key
  // character; 0xBC is a map head with reserved additional information, and 0xA1 with the first
  // nine bytes leaves a one-entry map holding only model.
  struct Case {
    const char* what;
    std::string read;
    std::string text;
  } cases[] = {
      {"cut before the last byte", error_text(decode_record<Actor>(cut(actor, actor.size() - 1))), "Eof"},
      {"cut inside a link", error_text(decode_record<Projection>(cut(projection, projection.size() - 5))),
       "Eof"},
      {"one byte more", error_text(decode_record<Actor>(trailing)), "TrailingData"},
      {"indefinite record map", error_text(decode_record<Actor>(with(actor, 0, 0xBF))), "IndefiniteSize"},
      {"indefinite entries", error_text(decode_record<Projection>(with(projection, entries_head, 0x9F))),
       "IndefiniteSize"},
      {"reserved record map head", error_text(decode_record<Actor>(with(actor, 0, 0xBC))),
       "Mismatch { expect_major: 5, byte: 188 }"},
      {"schema as a text", error_text(decode_record<Projection>(with(projection, 16, 0x60))),
       "Mismatch { expect_major: 0, byte: 96 }"},
      {"model not UTF-8", error_text(decode_record<Actor>(with(actor, 8, 0xFF))),
       "InvalidUtf8(Utf8Error { valid_up_to: 0, error_len: Some(1) })"},
      {"key not UTF-8", error_text(decode_record<Actor>(with(actor, 2, 0xC3))),
       "InvalidUtf8(Utf8Error { valid_up_to: 0, error_len: Some(1) })"},
      {"map of one entry", error_text(decode_record<Actor>(cut(with(actor, 0, 0xA1), 9))),
       "Msg(\"missing field `harness`\")"},
      {"key renamed", error_text(decode_record<Actor>(with(actor, 2, 'n'))),
       "Msg(\"unknown field `nodel`, expected `model` or `harness`\")"},
      {"key repeated", error_text(decode_record<Actor>(model_twice)), "Msg(\"duplicate field `model`\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.read, c.text);
  }
}

TEST(TypedLoad, FrameReaderPieces) {
  Bytes span;
  ASSERT_TRUE(write_span({3, 9}, span).has_value());
  Reader r(span);
  // The span written and read back consumes every byte, leaving the reader empty.
  auto read = read_span(r);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->end, 9u);
  EXPECT_TRUE(r.empty());
  // Matchers return the position in the declared list: root is fifth among op, source, span,
  // elided, root, so index 4; depth is seventh in the event body, index 6.
  EXPECT_EQ(*match_derivation_key("root"), 4u);
  EXPECT_EQ(*match_event_body_key("depth"), 6u);
  EXPECT_EQ(*match_event_kind_variant("elision"), 4u);
  // Matching is case-sensitive: Model is refused even though model is listed.
  EXPECT_EQ(match_origin_variant("Model").error().text(),
            "Msg(\"unknown variant `Model`, expected one of `operator`, `model`, `tool`, `historical`, `harness`\")");
  EXPECT_EQ(match_derivation_key("size").error().text(),
            "Msg(\"unknown field `size`, expected one of `op`, `source`, `span`, `elided`, `root`\")");
  // 0x66 is a text head of length six followed by Answer; the verdict class reader refuses the
  // capitalized word.
  const Bytes word{0x66, 'A', 'n', 's', 'w', 'e', 'r'};
  Reader w(word);
  EXPECT_EQ(read_verdict_class(w).error().text(),
            "Msg(\"unknown variant `Answer`, expected one of `answer`, `narration`, `question`\")");
}

}  // namespace
}  // namespace agent_harness::codec
