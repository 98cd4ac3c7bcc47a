// Populated sample values of every session record kind, for the native tests and the test hooks.
// tests/fixtures_records.py builds the same values independently (identifiers are BLAKE3 of their
// seed texts), so the two encodings can be compared byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "agent-harness/src/codec/catalog_records.hpp"
#include "agent-harness/src/codec/journal_records.hpp"
#include "agent-harness/src/codec/projection_records.hpp"
#include "agent-harness/src/codec/proposal_records.hpp"
#include "agent-harness/src/codec/queue_records.hpp"
#include "agent-harness/src/codec/retrieval_records.hpp"
#include "content-codec/canonical.hpp"

namespace agent_harness::codec::samples {

// A record identifier (codec 0x71) and a material identifier (codec 0x55) over a seed text.
inline Cid rec(std::string_view seed) { return content_codec::dag_cbor_cid_unchecked(content_codec::as_bytes(seed)); }
// Equal seeds always give equal identifiers. This lets samples and expected bytes that are built
// separately compare equal.
inline Cid raw(std::string_view seed) { return content_codec::raw_cid(content_codec::as_bytes(seed)); }

// The four callables each capture their own copy of the value, so a Sample outlives the value it
// was made from.
struct Sample {
  std::string name;
  // Canonical bytes of the sample.
  std::function<CodecResult<Bytes>()> encode;
  // Canonical check, typed read, and the re-encoding, which must equal the input (RoundTrip).
  std::function<CodecResult<Bytes>(ByteView)> reread;
  // Whether a typed read of the bytes gives a value equal to the sample.
  std::function<bool(ByteView)> reads_back;
  // A store read (verified load, canonical check, typed read, comparison): whether the record
  // stored under the identifier equals the sample, or the read's error.
  std::function<HarnessResult<bool>(const store::RecordStore&, const Cid&)> loads_back;
};

// T needs a codec_record declaration and operator==. The reread callable ignores the captured
// value and works only from the bytes.
template <class T>
Sample sample(std::string name, T value) {
  return Sample{
      std::move(name),
      [value] { return encode_record(value); },
      [](ByteView bytes) -> CodecResult<Bytes> {
        // The re-encoding is returned rather than compared here, and the caller checks it against
        // the input. Read errors pass through unchanged.
        auto read = read_given_record<T>(bytes);
        if (!read) return std::unexpected(std::move(read.error()));
        return encode_record(*read);
      },
      [value](ByteView bytes) {
        // Any read failure yields false, so a caller cannot tell a read error from a value that
        // differs.
        auto read = decode_record<T>(bytes);
        return read.has_value() && *read == value;
      },
      [value](const store::RecordStore& store, const Cid& cid) -> HarnessResult<bool> {
        // Keeps the two cases apart: a read error is returned as an error, while a mismatch is a
        // successful false.
        auto read = load_typed<T>(store, cid);
        if (!read) return std::unexpected(std::move(read.error()));
        return *read == value;
      },
  };
}

// Every journal sample made through this gets the single parent rec("head"). The run samples are
// built without it because a first node has no parents.
inline JournalNode node(JournalRecord record) { return JournalNode{std::move(record), {rec("head")}}; }

// The integers sit on both sides of CBOR's width boundaries so that each encoded width appears. 0,
// 7 and 23 fit the initial byte, 24 and 255 need one more byte, and 16384 needs two. 65536 needs
// four bytes, and 2^32 and the 64-bit maximum need eight.
inline session::SessionConfig full_config() {
  session::SessionConfig c;
  c.authority = "operator";
  // Keys are given out of order, and the array holds a negative integer, a float, null, a boolean
  // and text, so every JSON kind is encoded.
  c.authority_context = ::json::Value(::json::Object{
      {"b", ::json::Value(1)},
      {"a", ::json::Value(::json::Array{::json::Value(-3), ::json::Value(1.5), ::json::Value(nullptr),
                                        ::json::Value(true), ::json::Value("x")})}});
  c.max_catalog_entries = 0;
  c.max_fetched_bytes = std::uint64_t{1} << 32;
  c.max_dereferences = 23;
  c.max_navigation_calls = 24;
  c.max_retries = 255;
  c.max_elapsed_ms = 65536;
  c.max_history_nodes = 7;
  c.max_record_bytes = std::numeric_limits<std::uint64_t>::max();
  c.max_slice_bytes = 16384;
  // A nested object and an empty-string key. Under length-first ordering the empty key sorts
  // before every other key.
  c.auxiliary = ::json::Value(::json::Object{
      {"nested", ::json::Value(::json::Object{{"k", ::json::Value(::json::Array{::json::Value(1), ::json::Value(2)})}})},
      {"", ::json::Value(false)}});
  c.hermetic = true;
  // Given unsorted and with an uppercase name. The expected bytes fix whatever order the encoder
  // writes.
  c.admitted_inputs = {"b.txt", "a.txt", "Z"};
  return c;
}

// Each of the six kinds appears once, listed out of kind order. The std::map reorders them by
// PinKind in memory regardless of how they are listed.
inline Pins full_pins() {
  return Pins{"keep tests green",
              {{PinKind::LiveToolExchange, rec("p5")}, {PinKind::Objective, rec("p0")},
               {PinKind::SelectedTarget, rec("p1")}, {PinKind::ObservedFacts, rec("p2")},
               {PinKind::LatestOperator, rec("p3")}, {PinKind::SystemConstraint, rec("p4")}}};
}

// Every entry built here names the same material, raw("messages"). Only the event, role and span
// vary.
inline Entry entry(std::string_view event, std::string role, Span span) {
  return Entry{rec(event), raw("messages"), std::move(role), span};
}

inline Proposal proposal() {
  // Both optionals are left empty, and the single change uses Park rather than the default action.
  return Proposal{std::nullopt, {Change{rec("occ"), ChangeAction::Park, "too long"}}, std::nullopt};
}

// Every optional is set and bytes is at the 64-bit maximum, so each field is written at its
// widest.
inline Decision decision_accepted() {
  Decision d;
  d.queued = rec("queued");
  d.version = 1;
  d.run = rec("run");
  d.root = rec("root");
  d.expected_head = rec("head");
  d.catalog = rec("catalog");
  d.proposal = rec("proposal");
  d.actor = rec("actor");
  d.objective_ref = "ship it";
  d.context_revision = rec("ctx");
  d.pin_revision = rec("pinrev");
  d.pins = rec("pins");
  d.policy = rec("policy");
  d.before = rec("before");
  d.after = rec("after");
  d.outcome = verdict::Accepted{};
  d.elisions = {Elision{rec("occ"), rec("unit")}};
  d.bytes = std::numeric_limits<std::uint64_t>::max();
  return d;
}

// Every optional is left empty. queued is then dropped from the map, and the other optionals take
// the encoder's absent form. bytes is zero.
inline Decision decision_refused() {
  Decision d;
  d.version = 1;
  d.run = rec("run");
  d.root = rec("root");
  d.catalog = rec("catalog");
  d.proposal = rec("proposal");
  d.actor = rec("actor");
  d.policy = rec("policy");
  d.before = rec("before");
  d.outcome = verdict::Refused{RefusalCause::Capacity};
  d.bytes = 0;
  return d;
}

// offered sets offered and expected_head together, so the two catalog samples differ only in those
// fields.
inline Catalog catalog(bool offered) {
  Catalog c;
  if (offered) {
    c.offered = rec("previous");
    c.expected_head = rec("head");
  }
  c.run = rec("run");
  c.root = rec("root");
  c.request = rec("request");
  c.before = rec("before");
  c.universe = rec("universe");
  c.policy = rec("policy");
  c.context_revision = rec("ctx");
  c.pins = rec("pins");
  c.entries = {entry("e1", "user", {0, 17})};
  return c;
}

// Every sample, by name; tests/test_records.py holds the same table.
inline std::vector<Sample> all() {
  using namespace journal;
  namespace s = slot;
  // The j helper adds the "journal." prefix and wraps the record in node. Samples that need
  // different parents are pushed directly.
  std::vector<Sample> out;
  auto j = [&](std::string name, JournalRecord record) { out.push_back(sample("journal." + name, node(std::move(record)))); };
  j("composition_queued", CompositionQueued{rec("queued")});
  j("composition_page", CompositionPage{rec("page")});
  j("composition_catalog", CompositionCatalog{rec("catalog")});
  j("composition_proposed", CompositionProposed{rec("event")});
  j("composition", Composition{rec("decision")});
  j("semantic_pins", SemanticPins{full_pins()});
  out.push_back(sample("journal.run", JournalNode{Run{kJournalSchema, full_config(), rec("root")}, {}}));
  out.push_back(sample("journal.run_defaults", JournalNode{Run{kJournalSchema, session::default_config(), rec("root")}, {}}));
  j("observation", Observation{rec("event")});
  j("tool_output", ToolOutput{rec("event"), "shell"});
  j("tool_batch", ToolBatch{rec("reply"), {rec("i1"), rec("i2")}, {}});
  j("tool_call.started", ToolCall{rec("invocation"), s::Started{}});
  // Source identifiers are given out of seed order, so the bytes show whether order is kept.
  j("tool_call.returned", ToolCall{rec("invocation"), s::Returned{rec("ret"), {rec("s2"), rec("s1")}, ToolReturnKind::Failed, std::nullopt}});
  j("tool_call.returned_execution",
    ToolCall{rec("invocation"), s::Returned{rec("ret"), {}, ToolReturnKind::Observed, ExecutionClass::TimedOut}});
  j("tool_call.sources", ToolCall{rec("invocation"), s::Sources{{rec("s1")}}});
  j("tool_call.delivered", ToolCall{rec("invocation"), s::Delivered{rec("delivery")}});
  j("tool_call.resolved", ToolCall{rec("invocation"), s::Resolved{rec("substitute")}});
  j("tool_call.closed", ToolCall{rec("invocation"), s::Closed{rec("notice"), "resumed after the previous writer stopped"}});
  j("reply", Reply{rec("event"), rec("request")});
  j("model_message", ModelMessage{rec("event"), rec("reply")});
  j("verdict", Verdict{rec("event"), rec("reply"), VerdictClass::Narration});
  j("failure", Failure{rec("event"), rec("reply")});
  j("intervention", Intervention{rec("event")});
  j("request_intervention", RequestIntervention{rec("request"), rec("event")});
  j("unit", Unit{rec("unit")});
  // The same event twice, so duplicate members must survive encoding and reading.
  j("packet", Packet{rec("packet"), {rec("e1"), rec("e1")}});
  j("projection", ProjectionUsed{rec("projection")});
  j("request", Request{rec("request")});
  j("resume", Resume{rec("starting"), "local-session"});
  j("transcript", Transcript{{rec("e2"), rec("e1")}});
  j("outcome", Outcome{rec("event"), rec("reply"), ControlOutcome::ToolDispatch});
  j("retrieval", Retrieval{rec("receipt")});

  // The second span ends at 2^32, which forces an eight-byte integer inside an entry.
  out.push_back(sample("projection", Projection{1, "openai-messages-v1", "messages", raw("template"),
                                                {entry("e1", "user", {0, 17}),
                                                 entry("e2", "assistant", {17, std::uint64_t{1} << 32})}}));
  out.push_back(sample("projection.empty", Projection{1, "json-messages-v1", "input", raw("template"), {}}));
  out.push_back(sample("request_record", RequestRecord{std::nullopt, rec("projection"), raw("request bytes"), "openai"}));
  out.push_back(sample("request_record.composition",
                       RequestRecord{rec("decision"), rec("projection"), raw("request bytes"), "responses"}));
  out.push_back(sample("pins", full_pins()));
  // Empty objective text and an empty pin map, so both empty forms are encoded.
  out.push_back(sample("pins.empty", Pins{"", {}}));
  out.push_back(sample("retrieval", RetrievalNode{RetrievalBody{rec("pointer"), {3, 9}, std::uint64_t{1} << 32, raw("slice"),
                                                                 {RetrievalPart{rec("source"), {3, 9}, rec("retrieval event")}}},
                                                  {rec("pointer"), rec("retrieval event")}}));
  out.push_back(sample("catalog", catalog(false)));
  out.push_back(sample("catalog.offered", catalog(true)));
  out.push_back(sample("card", Card{"x", false, true, 12, "{}"}));
  out.push_back(sample("page", Page{rec("catalog"), std::nullopt, 0, 1, {Card{"x", false, true, 12, "{}"}}}));
  // An eight-byte integer, an absent optional and non-ASCII preview text all appear in one page.
  out.push_back(sample("page.last", Page{rec("catalog"), rec("head"), std::uint64_t{1} << 32, std::nullopt,
                                         {Card{"bafy", true, false, 0, "[\"é\"]"}}}));
  out.push_back(sample("actor", Actor{"m", "h"}));
  out.push_back(sample("composition_budget", CompositionBudget{65536}));
  out.push_back(sample("queued", Queued{rec("catalog"), Actor{"m", "h"}, proposal()}));
  // Both optional proposal fields are set while the changes list is empty. queued stays absent and
  // is left out of the map.
  out.push_back(sample("submission", Submission{std::nullopt, rec("catalog"), rec("actor"),
                                                Proposal{rec("head"), {}, rec("inverse")}}));
  out.push_back(sample("submission.queued", Submission{rec("queued"), rec("catalog"), rec("actor"), proposal()}));
  out.push_back(sample("decision.accepted", decision_accepted()));
  out.push_back(sample("decision.refused", decision_refused()));
  return out;
}

}  // namespace agent_harness::codec::samples
