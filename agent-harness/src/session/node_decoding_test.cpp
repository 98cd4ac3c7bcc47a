// The journal node decoder and the tool-call record reader: every fault, each produced by one
// change to valid node bytes, with its exact text; and the forms that decode but are refused only
// by the re-encoding comparison.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "agent-harness/src/codec/generic_records.hpp"
#include "agent-harness/src/codec/record_samples.hpp"
#include "agent-harness/src/session/node_decoding.hpp"
#include "agent-harness/src/session/tool_call_decoding.hpp"
#include "content-codec/records/cbor_writer.hpp"

namespace agent_harness::codec {
namespace {

using samples::raw;
using samples::rec;

// A small CBOR builder for hand-made nodes.
Bytes cat(std::initializer_list<Bytes> parts) {
  // Joins the pieces in the given order with nothing between them, so the caller supplies every
  // head, count and item. This is what lets a case write a count that disagrees with the items
  // that follow it.
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Writes only the head of an item of major type `major` with argument `n`, through the codec's own
// header writer. The items or bytes it announces are not written, so map(2) must be followed by
// two key/value pairs built separately.
Bytes h(std::uint8_t major, std::uint64_t n) {
  Bytes out;
  write_cbor_header_u64(major, n, out);
  return out;
}
// Map and array heads; their entries come from the following `cat` pieces. This is how
// arr(4294967295) followed by three links declares far more items than the input holds.
Bytes map(std::uint64_t n) { return h(kMajorMap, n); }
Bytes arr(std::uint64_t n) { return h(kMajorArray, n); }
// A complete text item, head and UTF-8 bytes, for keys and words. Keys that are not UTF-8 have to
// be spelled with `b` instead, as the InvalidUtf8 cases do.
Bytes t(std::string_view s) {
  Bytes out;
  write_text(s, out);
  return out;
}
// A link made by the codec's own link writer, so its tag and bytes are those a valid node carries.
// Malformed links are spelled byte by byte with `b`.
Bytes link(const Cid& cid) {
  Bytes out;
  write_link(cid, out);
  return out;
}
// Literal bytes for heads the other helpers do not make: indefinite and reserved heads, null,
// booleans, wide integer heads, and cut or malformed links.
Bytes b(std::initializer_list<std::uint8_t> bytes) { return Bytes(bytes); }

// Two different valid links. kHead fills the single parent and kEvent the record fields, so a test
// that sees both in one record can tell which one the decoder kept, as LaterPinOfAKindWins does.
const Bytes kHead = link(rec("head"));
const Bytes kEvent = link(rec("event"));

// A node with one parent around a payload.
Bytes node(const Bytes& payload) { return cat({map(2), t("parents"), arr(1), kHead, t("payload"), payload}); }
// A payload of one kind around its fields map.
Bytes kind(std::string_view name, const Bytes& fields) { return cat({map(1), t(name), fields}); }
// A whole node whose tool_call fields are `change` and then kEvent as the invocation, in that key
// order. Most tool-call fault cases vary only `change`, so the bytes around it stay valid.
Bytes tool_call(const Bytes& change) {
  return node(kind("tool_call", cat({map(2), t("change"), change, t("invocation"), kEvent})));
}
// A node with no parents whose run payload holds root, config and schema 2. The caller passes the
// configuration's entry count apart from its bytes, so `entries` must count the key/value pairs in
// `config_entries`.
Bytes run_with_config(const Bytes& config_entries, std::uint64_t entries) {
  return cat({map(2), t("parents"), arr(0), t("payload"),
              kind("run", cat({map(3), t("root"), kEvent, t("config"), map(entries), config_entries, t("schema"), b({0x02})}))});
}
// `depth` + 1 arrays, each but the innermost holding the next.
Bytes nested_arrays(std::size_t depth) {
  // In CBOR 0x81 heads an array of one item and 0x80 is an empty array. So nested_arrays(2) is 81
  // 81 80: three arrays, the innermost empty.
  Bytes out(depth, 0x81);
  out.push_back(0x80);
  return out;
}
// `depth` maps, each but the innermost holding the next under the key "k".
Bytes nested_maps(std::size_t depth) {
  // 0xA1 heads a one-entry map, 0x61 'k' is the one-letter key and 0xA0 is the empty innermost
  // map. The loop starts at 1, so nested_maps(1) is a lone empty map and nested_maps(3) is two
  // wrappers around one.
  Bytes out;
  for (std::size_t i = 1; i < depth; ++i) out.insert(out.end(), {0xA1, 0x61, 'k'});
  out.push_back(0xA0);
  return out;
}

// The kind list as the decoder renders it in an unknown-variant message, in the decoder's own
// order. Adding or reordering a journal kind changes the text of both cases that use it.
const std::string kKinds =
    "one of `composition_queued`, `composition_page`, `composition_catalog`, `composition_proposed`, "
    "`composition`, `semantic_pins`, `run`, `observation`, `tool_output`, `tool_batch`, `tool_call`, `reply`, "
    "`model_message`, `verdict`, `failure`, `intervention`, `request_intervention`, `unit`, `packet`, "
    "`projection`, `request`, `resume`, `transcript`, `outcome`, `retrieval`";
// The configuration keys in the order the unknown-field message lists them; only the
// unknown-configuration-key case depends on this order.
const std::string kConfigKeys =
    "one of `authority`, `authority_context`, `max_catalog_entries`, `max_fetched_bytes`, `max_dereferences`, "
    "`max_navigation_calls`, `max_retries`, `max_elapsed_ms`, `max_history_nodes`, `max_record_bytes`, "
    "`max_slice_bytes`, `auxiliary`, `hermetic`, `admitted_inputs`";
// The text for a link of the wrong profile. It is the same whether the link is a record field, a
// parent, a pin value or the second entry of a source list, because every link is checked as it is
// read.
const std::string kRawInRecordField =
    "Msg(\"CID is not the content-addressable profile: expected dag-cbor codec 0x71, got 0x55\")";

// One refused input. `what` names it in the failure trace, and `bytes` differs from a valid node
// by one change.
struct FaultCase {
  const char* what;
  Bytes bytes;
  std::string fault;  // the rendering after the Decode prefix; a trailing '*' matches a prefix
};

// The expected texts also pin down which check runs first. The first 20 bytes of kHead begin with
// the tag byte 216, so a cut link alone fails as a map mismatch, while the same cut after a
// parents head ends in Eof. A two-entry payload head shows byte 162, since an enum is either a
// bare word or a one-entry map. A schema with the one-byte extension (0x18) decodes, but the
// eight-byte head (0x1B, byte 27) is refused.
std::vector<FaultCase> node_faults() {
  // A valid observation payload, reused by the cases whose fault lies in the node map around it.
  const Bytes observation = kind("observation", cat({map(1), t("event"), kEvent}));
  // Depth cases: nested_arrays(252) makes 253 arrays. With the node map, payload, run fields and
  // configuration above them, that needs 257 levels, one past the 256 allowed. nested_maps(253)
  // fails the same way. Under a read-over node key only the node map is above, so
  // nested_arrays(255), 256 arrays, also needs 257.
  return {
      {"empty input", {}, "Eof"},
      {"indefinite node map", b({0xBF}), "IndefiniteSize"},
      {"text where the node map stands", b({0x60}), "Mismatch { expect_major: 5, byte: 96 }"},
      {"reserved map head", b({0xBC}), "Mismatch { expect_major: 5, byte: 188 }"},
      {"empty node map", b({0xA0}), "Msg(\"missing field `payload`\")"},
      {"payload only", cat({map(1), t("payload"), observation}), "Msg(\"missing field `parents`\")"},
      {"payload twice", cat({map(2), t("payload"), observation, t("payload"), observation}),
       "Msg(\"duplicate field `payload`\")"},
      {"parents twice", cat({map(2), t("parents"), arr(0), t("parents"), arr(0)}), "Msg(\"duplicate field `parents`\")"},
      {"payload head is a two-entry map", node(cat({map(2), t("observation")})), "TypeMismatch { name: \"enum\", byte: 162 }"},
      {"payload is an integer", node(b({0x05})), "TypeMismatch { name: \"enum\", byte: 5 }"},
      {"unknown kind", node(kind("observe", cat({map(1), t("event"), kEvent}))),
       "Msg(\"unknown variant `observe`, expected " + kKinds + "\")"},
      {"kind in another case", node(kind("Run", map(0))), "Msg(\"unknown variant `Run`, expected " + kKinds + "\")"},
      {"unknown field of tool_output", node(kind("tool_output", cat({map(1), t("tool"), t("x")}))),
       "Msg(\"unknown field `tool`, expected `event` or `name`\")"},
      {"unknown key with a quote, a backslash and a line feed", node(kind("tool_output", cat({map(1), t("e\"v\\\n"), kEvent}))),
       R"x(Msg("unknown field `e\"v\\\n`, expected `event` or `name`"))x"},
      {"unknown field of composition_queued", node(kind("composition_queued", cat({map(1), t("queue"), kEvent}))),
       "Msg(\"unknown field `queue`, expected `queued`\")"},
      {"unknown field of verdict", node(kind("verdict", cat({map(1), t("class"), t("answer")}))),
       "Msg(\"unknown field `class`, expected one of `event`, `reply`, `verdict`\")"},
      {"verdict names event twice", node(kind("verdict", cat({map(3), t("event"), kEvent, t("event"), kEvent}))),
       "Msg(\"duplicate field `event`\")"},
      {"reply without event and request", node(kind("reply", map(0))), "Msg(\"missing field `event`\")"},
      {"raw link in a record field", node(kind("observation", cat({map(1), t("event"), link(raw("event"))}))),
       kRawInRecordField},
      {"raw link among the parents", cat({map(2), t("parents"), arr(1), link(raw("head")), t("payload"), observation}),
       kRawInRecordField},
      {"tag 43 where a link stands", node(kind("observation", cat({map(1), t("event"), b({0xD8, 0x2B, 0x40})}))),
       "TypeMismatch { name: \"CBOR tag\", byte: 43 }"},
      {"text under tag 42", node(kind("observation", cat({map(1), t("event"), b({0xD8, 0x2A, 0x61, 0x61})}))),
       "Unsupported { byte: 97 }"},
      {"one-byte link", node(kind("observation", cat({map(1), t("event"), b({0xD8, 0x2A, 0x41, 0x00})}))),
       "Msg(\"Invalid CID\")"},
      {"link without the zero byte", node(kind("observation", cat({map(1), t("event"), b({0xD8, 0x2A, 0x42, 0x01, 0x01})}))),
       "Msg(\"Invalid CID\")"},
      {"link whose digest is cut", node(kind("observation", cat({map(1), t("event"), b({0xD8, 0x2A, 0x45, 0x00, 0x01, 0x71, 0x1E, 0x20})}))),
       "Msg(\"Failed to deserialize CID: *"},
      {"input ends inside a link", Bytes(kHead.begin(), kHead.begin() + 20), "Mismatch { expect_major: 5, byte: 216 }"},
      {"node cut inside its parents", cat({map(2), t("parents"), arr(1), Bytes(kHead.begin(), kHead.begin() + 20)}), "Eof"},
      {"indefinite link list", node(kind("transcript", cat({map(1), t("entries"), b({0x9F, 0xFF})}))), "IndefiniteSize"},
      {"declared count beyond the input", node(kind("transcript", cat({map(1), t("entries"), arr(4294967295), kEvent, kEvent, kEvent}))),
       "Eof"},
      {"run schema in eight bytes", cat({map(2), t("parents"), arr(0), t("payload"),
                                         kind("run", cat({map(1), t("schema"), b({0x1B, 0, 0, 0, 0, 0, 0, 0, 2})}))}),
       "Mismatch { expect_major: 0, byte: 27 }"},
      {"hermetic null", run_with_config(cat({t("hermetic"), b({0xF6})}), 1), "TypeMismatch { name: \"bool\", byte: 246 }"},
      {"unknown configuration key", run_with_config(cat({t("extra"), b({0x00})}), 1),
       "Msg(\"unknown field `extra`, expected " + kConfigKeys + "\")"},
      {"configuration key twice", run_with_config(cat({t("hermetic"), b({0xF4}), t("hermetic"), b({0xF4})}), 2),
       "Msg(\"duplicate field `hermetic`\")"},
      {"auxiliary nested 300 deep", run_with_config(cat({t("auxiliary"), nested_arrays(300)}), 1), "DepthLimit"},
      {"auxiliary below the signed range", run_with_config(cat({t("auxiliary"), b({0x3B, 0xFF, 0, 0, 0, 0, 0, 0, 0})}), 1),
       "Msg(\"JSON number out of range\")"},
      {"pin kind in lower case", node(kind("semantic_pins", cat({map(1), t("pins"), map(1), t("entries"), map(1), t("objective"), kEvent}))),
       "Msg(\"unknown variant `objective`, expected one of `Objective`, `SelectedTarget`, `ObservedFacts`, "
       "`LatestOperator`, `SystemConstraint`, `LiveToolExchange`\")"},
      {"unknown field of pins", node(kind("semantic_pins", cat({map(1), t("pins"), map(1), t("goal"), t("x")}))),
       "Msg(\"unknown field `goal`, expected `objective` or `entries`\")"},
      {"control word capitalised", node(kind("outcome", cat({map(1), t("control"), t("Continue")}))),
       "Msg(\"unknown variant `Continue`, expected one of `continue`, `tool_dispatch`, `await_operator`, `deliver`, "
       "`incomplete`, `cancelled`, `failed`\")"},
      {"verdict word maybe", node(kind("verdict", cat({map(1), t("verdict"), t("maybe")}))),
       "Msg(\"unknown variant `maybe`, expected one of `answer`, `narration`, `question`\")"},
      {"key not UTF-8", node(kind("observation", cat({map(1), b({0x62, 0xC3, 0x28}), kEvent}))),
       "InvalidUtf8(Utf8Error { valid_up_to: 0, error_len: Some(1) })"},
      {"trailing byte", cat({samples::all()[7].encode().value(), b({0x00})}), "TrailingData"},
      {"reserved parents head", cat({map(2), t("parents"), b({0x9C})}), "Mismatch { expect_major: 4, byte: 156 }"},
      {"input ends after the payload head", node(b({0xA1})), "Eof"},
      {"run schema as a text", cat({map(2), t("parents"), arr(0), t("payload"), kind("run", cat({map(1), t("schema"), t("2")}))}),
       "Mismatch { expect_major: 0, byte: 97 }"},
      {"budget as a negative integer", run_with_config(cat({t("max_retries"), b({0x20})}), 1),
       "Mismatch { expect_major: 0, byte: 32 }"},
      {"hermetic as an integer", run_with_config(cat({t("hermetic"), b({0x01})}), 1), "TypeMismatch { name: \"bool\", byte: 1 }"},
      {"indefinite set of texts", run_with_config(cat({t("admitted_inputs"), b({0x9F, 0xFF})}), 1), "IndefiniteSize"},
      {"admitted input not UTF-8", run_with_config(cat({t("admitted_inputs"), arr(1), b({0x61, 0xFF})}), 1),
       "InvalidUtf8(Utf8Error { valid_up_to: 0, error_len: Some(1) })"},
      {"skipped node key 256 arrays deep",
       cat({map(3), t("parents"), arr(0), t("payload"), kind("observation", cat({map(1), t("event"), kEvent})), t("extra"),
            nested_arrays(255)}),
       "DepthLimit"},
      {"auxiliary NaN", run_with_config(cat({t("auxiliary"), b({0xFB, 0x7F, 0xF8, 0, 0, 0, 0, 0, 0})}), 1),
       "Msg(\"JSON number is not finite\")"},
      {"auxiliary 253 arrays deep", run_with_config(cat({t("auxiliary"), nested_arrays(252)}), 1), "DepthLimit"},
      {"authority_context 253 maps deep", run_with_config(cat({t("authority_context"), nested_maps(253)}), 1), "DepthLimit"},
      {"tool name not UTF-8", node(kind("tool_output", cat({map(2), t("name"), b({0x63, 'a', 0xE2, 0x82}), t("event"), kEvent}))),
       "InvalidUtf8(Utf8Error { valid_up_to: 1, error_len: None })"},
      {"pins without objective", node(kind("semantic_pins", cat({map(1), t("pins"), map(1), t("entries"), map(0)}))),
       "Msg(\"missing field `objective`\")"},
      {"pins objective twice", node(kind("semantic_pins", cat({map(1), t("pins"), map(2), t("objective"), t("o"), t("objective")}))),
       "Msg(\"duplicate field `objective`\")"},
      {"indefinite pin entries", node(kind("semantic_pins", cat({map(1), t("pins"), map(1), t("entries"), b({0xBF})}))),
       "IndefiniteSize"},
      {"pin kind as an integer", node(kind("semantic_pins", cat({map(1), t("pins"), map(1), t("entries"), map(1), b({0x03}), kEvent}))),
       "TypeMismatch { name: \"enum\", byte: 3 }"},
      {"raw pin link", node(kind("semantic_pins", cat({map(1), t("pins"), map(1), t("entries"), map(1), t("Objective"), link(raw("o"))}))),
       kRawInRecordField},
  };
}

// Faults inside the tool_call record. A bare `returned` shows byte 106 because that change needs a
// fields map. The reader therefore takes the next item, the text head of the ten-letter key
// `invocation`, as that map.
std::vector<FaultCase> tool_call_faults() {
  // Key/value pairs of a `returned` change, combined per case so that each case leaves out or
  // repeats exactly one of them.
  const Bytes returned_kind = cat({t("kind"), t("observed")});
  const Bytes returned_event = cat({t("event"), kEvent});
  const Bytes returned_sources = cat({t("sources"), arr(0)});
  return {
      {"empty fields map", node(kind("tool_call", map(0))), "Msg(\"missing field `invocation`\")"},
      {"only an invocation", node(kind("tool_call", cat({map(1), t("invocation"), kEvent}))), "Msg(\"missing field `change`\")"},
      {"key Change", node(kind("tool_call", cat({map(1), t("Change"), t("started")}))),
       "Msg(\"unknown field `Change`, expected `invocation` or `change`\")"},
      {"invocation twice", node(kind("tool_call", cat({map(2), t("invocation"), kEvent, t("invocation"), kEvent}))),
       "Msg(\"duplicate field `invocation`\")"},
      {"indefinite fields map", node(kind("tool_call", b({0xBF}))), "IndefiniteSize"},
      {"unknown change word", tool_call(t("begun")),
       "Msg(\"unknown variant `begun`, expected one of `started`, `returned`, `sources`, `delivered`, `resolved`, "
       "`closed`\")"},
      {"change as a two-entry map", tool_call(map(2)), "TypeMismatch { name: \"enum\", byte: 162 }"},
      {"bare returned reads the next key as its map", tool_call(t("returned")), "Mismatch { expect_major: 5, byte: 106 }"},
      {"closed without reason", tool_call(cat({map(1), t("closed"), map(1), returned_event})), "Msg(\"missing field `reason`\")"},
      {"sources variant empty", tool_call(cat({map(1), t("sources"), map(0)})), "Msg(\"missing field `sources`\")"},
      {"delivered empty", tool_call(cat({map(1), t("delivered"), map(0)})), "Msg(\"missing field `event`\")"},
      {"returned without kind", tool_call(cat({map(1), t("returned"), map(2), returned_event, returned_sources})),
       "Msg(\"missing field `kind`\")"},
      {"returned kind capitalised", tool_call(cat({map(1), t("returned"), map(1), t("kind"), t("Observed")})),
       "Msg(\"unknown variant `Observed`, expected one of `observed`, `failed`, `retrieval`, `host`\")"},
      {"execution with a blank", tool_call(cat({map(1), t("returned"), map(1), t("execution"), t("timed out")})),
       "Msg(\"unknown variant `timed out`, expected one of `passed`, `failed`, `denied`, `timed_out`, `unavailable`\")"},
      {"returned names sources twice", tool_call(cat({map(1), t("returned"), map(2), returned_sources, returned_sources})),
       "Msg(\"duplicate field `sources`\")"},
      {"unknown key of returned", tool_call(cat({map(1), t("returned"), map(1), t("note"), t("x")})),
       "Msg(\"unknown field `note`, expected one of `event`, `sources`, `kind`, `execution`\")"},
      {"unknown key of closed", tool_call(cat({map(1), t("closed"), map(1), t("why"), t("x")})),
       "Msg(\"unknown field `why`, expected `event` or `reason`\")"},
      {"second source is raw", tool_call(cat({map(1), t("sources"), map(1), t("sources"), arr(2), kEvent, link(raw("s"))})),
       kRawInRecordField},
      {"started with a null after it", node(kind("tool_call", cat({map(2), t("change"), map(1), t("started"), b({0xF6}), t("invocation"), kEvent}))),
       "Mismatch { expect_major: 3, byte: 246 }"},
      {"kind as an integer", tool_call(cat({map(1), t("returned"), map(1), t("kind"), b({0x01})})),
       "TypeMismatch { name: \"enum\", byte: 1 }"},
      {"input ends before the change", node(kind("tool_call", cat({map(1), t("change")}))), "Eof"},
      {"change as null", tool_call(b({0xF6})), "TypeMismatch { name: \"enum\", byte: 246 }"},
      {"change twice", node(kind("tool_call", cat({map(2), t("change"), t("started"), t("change"), t("started")}))),
       "Msg(\"duplicate field `change`\")"},
      {"raw invocation", node(kind("tool_call", cat({map(1), t("invocation"), link(raw("invocation"))}))), kRawInRecordField},
      {"indefinite returned map", tool_call(cat({map(1), t("returned"), b({0xBF})})), "IndefiniteSize"},
      {"reserved returned map head", tool_call(cat({map(1), t("returned"), b({0xBE})})), "Mismatch { expect_major: 5, byte: 190 }"},
      {"indefinite sources", tool_call(cat({map(1), t("sources"), map(1), t("sources"), b({0x9F, 0xFF})})), "IndefiniteSize"},
      {"returned without event", tool_call(cat({map(1), t("returned"), map(0)})), "Msg(\"missing field `event`\")"},
      {"returned without sources", tool_call(cat({map(1), t("returned"), map(1), returned_event})), "Msg(\"missing field `sources`\")"},
      {"returned kind only", tool_call(cat({map(1), t("returned"), map(1), returned_kind})), "Msg(\"missing field `event`\")"},
      {"execution as an integer", tool_call(cat({map(1), t("returned"), map(1), t("execution"), b({0x02})})),
       "TypeMismatch { name: \"enum\", byte: 2 }"},
      {"unknown key of sources", tool_call(cat({map(1), t("sources"), map(1), t("event"), kEvent})),
       "Msg(\"unknown field `event`, expected `sources`\")"},
      {"unknown key of delivered", tool_call(cat({map(1), t("delivered"), map(1), t("sources"), arr(0)})),
       "Msg(\"unknown field `sources`, expected `event`\")"},
      {"unknown key of resolved", tool_call(cat({map(1), t("resolved"), map(1), t("reason"), t("x")})),
       "Msg(\"unknown field `reason`, expected `event`\")"},
      {"resolved empty", tool_call(cat({map(1), t("resolved"), map(0)})), "Msg(\"missing field `event`\")"},
      {"closed without event", tool_call(cat({map(1), t("closed"), map(1), t("reason"), t("r")})), "Msg(\"missing field `event`\")"},
      {"closed reason not UTF-8", tool_call(cat({map(1), t("closed"), map(2), returned_event, t("reason"), b({0x62, 0xC3, 0x28})})),
       "InvalidUtf8(Utf8Error { valid_up_to: 0, error_len: Some(1) })"},
      {"delivered event twice", tool_call(cat({map(1), t("delivered"), map(2), returned_event, returned_event})),
       "Msg(\"duplicate field `event`\")"},
      {"change word not UTF-8", tool_call(b({0x62, 0xFF, 0x61})), "InvalidUtf8(Utf8Error { valid_up_to: 0, error_len: Some(1) })"},
  };
}

// Every case must fail, and its whole text must be the shared Decode prefix followed by the case's
// fault. A fault ending in '*' is compared only up to the star, so the cut-digest case accepts
// whatever detail follows "Failed to deserialize CID: ".
void expect_faults(const std::vector<FaultCase>& cases) {
  // decode_journal_record adds this prefix around every reader fault, so each expected fault is
  // written without it.
  const std::string prefix = "failed to decode value from canonical dag-cbor: ";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Tool-call cases go through the whole-node entry point too, so their bytes must be complete
    // nodes around the record.
    auto node = session::decode_journal_record(c.bytes);
    ASSERT_FALSE(node.has_value());
    const std::string text = node.error().text();
    // Worked example: a 10-character fault ending in '*' compares the first prefix.size() + 9
    // characters of the text with the prefix plus the nine characters before the star. The empty
    // check keeps back() off an empty string.
    if (!c.fault.empty() && c.fault.back() == '*') {
      EXPECT_EQ(text.substr(0, prefix.size() + c.fault.size() - 1), prefix + c.fault.substr(0, c.fault.size() - 1));
    } else {
      EXPECT_EQ(text, prefix + c.fault);
    }
  }
}

// Each table case runs under its own trace, so a failure names the case by its `what` rather than
// by its position.
TEST(NodeDecoding, EveryFaultWithItsText) { expect_faults(node_faults()); }

TEST(NodeDecoding, ToolCallFaultsWithTheirTexts) { expect_faults(tool_call_faults()); }

// Forms that decode but that the writer never produces: the re-encoding comparison refuses them.
TEST(NodeDecoding, NonCanonicalFormsDecodeAndReencodeDifferently) {
  const Bytes observation = kind("observation", cat({map(1), t("event"), kEvent}));
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"a third node key", cat({map(3), t("parents"), arr(1), kHead, t("payload"), observation, t("extra"), arr(1), b({0x01})})},
      {"parents twice the same", cat({map(2), t("parents"), arr(2), kHead, kHead, t("payload"), observation})},
      {"keys out of order", cat({map(2), t("payload"), observation, t("parents"), arr(1), kHead})},
      {"configuration without hermetic", run_with_config(cat({t("authority"), t("local-session")}), 1)},
      {"schema in a wide head", cat({map(2), t("parents"), arr(0), t("payload"),
                                     kind("run", cat({map(3), t("root"), kEvent, t("config"), map(0), t("schema"), b({0x18, 0x02})}))})},
      {"pin kind named twice", node(kind("semantic_pins", cat({map(1), t("pins"), map(2), t("entries"), map(2), t("LatestOperator"), kEvent,
                                                                t("LatestOperator"), kHead, t("objective"), t("o")})))},
      {"execution written as null", tool_call(cat({map(1), t("returned"), map(4), t("kind"), t("host"), t("event"), kEvent,
                                                    t("sources"), arr(0), t("execution"), b({0xF6})}))},
      {"bare kind name before its fields", node(cat({t("observation"), map(1), t("event"), kEvent}))},
  };
  // Each form must decode, must write again, and must then give other bytes. Restore's re-encoding
  // comparison relies on exactly this difference to refuse such a form.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto decoded = session::decode_journal_record(c.bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    // A failure to write would be a different fault from the one this test is about, so it is
    // asserted before the bytes are compared.
    auto again = encode_journal_node(*decoded);
    ASSERT_TRUE(again.has_value());
    // Equal bytes would mean the form is canonical after all, and the case would no longer show a
    // form that only the comparison refuses.
    EXPECT_NE(*again, c.bytes);
  }
}

// Only `authority` is written, so every other field of the decoded configuration must equal a
// default-constructed SessionConfig. The schema 2 and the empty parents come from
// run_with_config's fixed bytes.
TEST(NodeDecoding, OmittedConfigurationKeysTakeTheDefaults) {
  auto decoded = session::decode_journal_record(run_with_config(cat({t("authority"), t("operator")}), 1));
  ASSERT_TRUE(decoded.has_value());
  const auto& run = std::get<journal::Run>(decoded->payload);
  session::SessionConfig expected;
  expected.authority = "operator";
  EXPECT_EQ(run.config, expected);
  EXPECT_EQ(run.schema, 2u);
  EXPECT_TRUE(decoded->parents.empty());
}

// 256 levels: the node map, the payload, the run's fields and the configuration take four, so a
// JSON value may nest 252 arrays or maps and the 253rd fails (the fault table holds those cases).
TEST(NodeDecoding, JsonValuesNestUpToTheLastLevel) {
  // nested_arrays(251) makes 252 arrays and nested_maps(252) makes 252 maps, exactly the last
  // level allowed for a configuration value. One more of either is a fault case.
  for (const auto& [key, value] : {std::pair{"auxiliary", nested_arrays(251)}, std::pair{"authority_context", nested_maps(252)}}) {
    SCOPED_TRACE(key);
    auto decoded = session::decode_journal_record(run_with_config(cat({t(key), value}), 1));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
  }
  // A node key that is read over takes a level for every item it holds: 255 arrays still fit.
  auto skipped = session::decode_journal_record(cat({map(3), t("parents"), arr(0), t("payload"),
                                                     kind("observation", cat({map(1), t("event"), kEvent})), t("extra"),
                                                     nested_arrays(254)}));
  ASSERT_TRUE(skipped.has_value()) << skipped.error().text();
}

// Key order is left to the re-encoding comparison, and an execution written as null reads as the
// absent one.
TEST(NodeDecoding, ToolCallKeysInAnyOrderAndNullExecution) {
  // The keys of `returned` are in the order the writer puts them, because the next check needs the
  // re-encoding to equal the input byte for byte.
  const Bytes change = cat({map(1), t("returned"), map(3), t("kind"), t("host"), t("event"), kEvent, t("sources"), arr(0)});
  auto canonical = session::decode_journal_record(tool_call(change));
  ASSERT_TRUE(canonical.has_value()) << canonical.error().text();
  // This establishes the canonical reference that the swapped and null-execution decodings below
  // are compared against.
  EXPECT_EQ(*encode_journal_node(*canonical), tool_call(change));
  // The same fields with `invocation` first decode to an equal record. Key order is therefore not
  // kept, and only the re-encoding comparison can catch it.
  auto swapped = session::decode_journal_record(node(kind("tool_call", cat({map(2), t("invocation"), kEvent, t("change"), change}))));
  ASSERT_TRUE(swapped.has_value()) << swapped.error().text();
  EXPECT_EQ(*swapped, *canonical);
  // A fourth key `execution` set to null decodes equal to the three-key form, so a null execution
  // and an absent one are the same value.
  auto with_null = session::decode_journal_record(tool_call(cat({map(1), t("returned"), map(4), t("kind"), t("host"), t("event"),
                                                                 kEvent, t("sources"), arr(0), t("execution"), b({0xF6})})));
  ASSERT_TRUE(with_null.has_value()) << with_null.error().text();
  EXPECT_EQ(*with_null, *canonical);
  // The reference itself holds no execution and the kind `host`, so the equalities above compare
  // against an absent execution.
  const auto& returned = std::get<slot::Returned>(std::get<journal::ToolCall>(canonical->payload).change);
  EXPECT_FALSE(returned.execution.has_value());
  EXPECT_EQ(returned.kind, ToolReturnKind::Host);
}

// Two `LatestOperator` entries, kEvent and then kHead. The entries map keeps one entry per kind
// and the later one overwrites, so a single entry naming rec("head") remains.
TEST(NodeDecoding, LaterPinOfAKindWins) {
  auto decoded = session::decode_journal_record(node(kind(
      "semantic_pins", cat({map(1), t("pins"), map(2), t("entries"), map(2), t("LatestOperator"), kEvent, t("LatestOperator"),
                            kHead, t("objective"), t("o")}))));
  ASSERT_TRUE(decoded.has_value());
  const auto& pins = std::get<journal::SemanticPins>(decoded->payload).pins;
  ASSERT_EQ(pins.entries.size(), 1u);
  EXPECT_EQ(pins.entries.at(PinKind::LatestOperator), rec("head"));
}

// decode_tool_call_record reads only the fields map from a Reader, not a node. The bare word
// `started` is a complete change, and reader.empty() shows the map was consumed and nothing more.
TEST(NodeDecoding, StartedReadAloneAndToolCallReaderOnItsOwn) {
  const Bytes fields = cat({map(2), t("change"), t("started"), t("invocation"), kEvent});
  Reader reader(fields);
  auto record = session::decode_tool_call_record(reader);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->invocation, rec("event"));
  EXPECT_TRUE(std::holds_alternative<slot::Started>(record->change));
  EXPECT_TRUE(reader.empty());
}

}  // namespace
}  // namespace agent_harness::codec

namespace agent_harness::codec {
namespace {

// Thousands of mutated journal nodes: each decodes or gives one Decode error, and a decoded node
// always writes again (the sanitizer build also shows that no read goes past the input).
TEST(NodeDecoding, MutatedNodesNeverCrash) {
  // The seeds are the encoded samples whose names begin with `journal.`; rfind at position 0 is a
  // prefix test.
  std::vector<Bytes> seeds;
  for (const auto& s : samples::all()) {
    if (s.name.rfind("journal.", 0) == 0) seeds.push_back(*s.encode());
  }
  // A fixed seed makes the 40000 rounds the same on every run, so any failure repeats.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  // An xorshift step over the 64-bit state. Each shift-xor is invertible, so a nonzero state never
  // becomes zero and the sequence does not stall.
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::size_t decoded = 0;
  for (int round = 0; round < 40000; ++round) {
    Bytes bytes = seeds[next() % seeds.size()];
    // Each round makes one to four edits, each overwriting a byte, cutting the input at `pos`, or
    // inserting a byte before it. A cut at 0 empties the input and stops further edits, which also
    // keeps `next() % bytes.size()` from dividing by zero.
    const int edits = 1 + static_cast<int>(next() % 4);
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
      const std::size_t pos = next() % bytes.size();
      switch (next() % 3) {
        case 0: bytes[pos] = static_cast<std::uint8_t>(next()); break;
        case 1: bytes.resize(pos); break;
        default: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(pos), static_cast<std::uint8_t>(next())); break;
      }
    }
    // Copied into a buffer of exactly its size, so a read past the end is caught.
    auto exact = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), exact.get());
    auto node = session::decode_journal_record(ByteView(exact.get(), bytes.size()));
    // A mutation can still decode, for instance when it changes one letter inside a text value.
    // Such a node must then write again without error.
    if (node) {
      ++decoded;
      EXPECT_TRUE(encode_journal_node(*node).has_value());
    } else {
      // Every refusal, whatever the mutation, must come back as the Decode kind rather than any
      // other codec error.
      EXPECT_EQ(node.error().kind, content_codec::CodecError::Kind::Decode);
    }
  }
  // This guards against a run in which every mutation fails, which would leave the write-again
  // check above untested.
  EXPECT_GT(decoded, 0u);
}

}  // namespace
}  // namespace agent_harness::codec
