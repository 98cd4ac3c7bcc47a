// The session journal: a chain of nodes, each a MerkleNode whose payload is one JournalRecord of
// 25 kinds and whose parents are the previous head (none for the run node).
//
// A record is written as a one-entry map from its kind's name to the map of its fields; every
// field is always written. The one absent value left out rather than written as null is the
// `execution` of a `returned` tool-slot change.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "agent-frame/src/event/records.hpp"
#include "agent-harness/src/codec/generic_records.hpp"
#include "agent-harness/src/codec/projection_records.hpp"
#include "agent-harness/src/codec/typed_load.hpp"
#include "agent-harness/src/session/session_config.hpp"
#include "content-codec/records/record_table.hpp"

namespace agent_harness::codec {

using agent_frame::event::MerkleNode;
using agent_frame::event::VerdictClass;
using session::SessionConfig;

// Carried by slot::Returned::kind, which defaults to Observed; the words for these four kinds are
// listed below in the same order as the enumerators, and a new kind needs its word at the matching
// position.
enum class ToolReturnKind : std::uint8_t { Observed, Failed, Retrieval, Host };
// Within this file, used only as the optional execution of a returned slot change, so a Returned
// without one carries no execution class at all.
enum class ExecutionClass : std::uint8_t { Passed, Failed, Denied, TimedOut, Unavailable };
// The control decision of a journal Outcome record, which defaults to Continue; seven enumerators
// matched by seven words below.
enum class ControlOutcome : std::uint8_t {
  Continue,
  ToolDispatch,
  AwaitOperator,
  Deliver,
  Incomplete,
  Cancelled,
  Failed
};

// Lower-case words stand in for the enumerators in the bytes; failed is the word for Failed in all
// three enumerations, so the word alone does not tell which enumeration a value belongs to.
constexpr auto codec_words(std::type_identity<ToolReturnKind>) {
  return declare::words<ToolReturnKind>("observed", "failed", "retrieval", "host");
}
constexpr auto codec_words(std::type_identity<ExecutionClass>) {
  return declare::words<ExecutionClass>("passed", "failed", "denied", "timed_out", "unavailable");
}
// Seven words for seven enumerators, in declaration order; multi-word names take underscores, as
// tool_dispatch and await_operator.
constexpr auto codec_words(std::type_identity<ControlOutcome>) {
  return declare::words<ControlOutcome>("continue", "tool_dispatch", "await_operator", "deliver", "incomplete",
                                        "cancelled", "failed");
}

// One step in the life of a tool-call slot.
namespace slot {
// A slot's opening step carries no data; its description below lists no fields, and any two
// Started values compare equal.
struct Started {
  friend bool operator==(const Started&, const Started&) = default;
};
// Carries an event identifier, a list of source identifiers, a return kind and optionally an
// execution class; a value-initialized Returned has kind Observed and no execution.
struct Returned {
  Cid event;
  std::vector<Cid> sources;
  ToolReturnKind kind = ToolReturnKind::Observed;
  std::optional<ExecutionClass> execution;  // left out of the map when absent
  friend bool operator==(const Returned&, const Returned&) = default;
};
// Carries only a list of source identifiers, the same kind of list Returned carries next to its
// event and kind.
struct Sources {
  std::vector<Cid> sources;
  friend bool operator==(const Sources&, const Sources&) = default;
};
// Delivered and Resolved have the same single event field and are told apart only by their variant
// name.
struct Delivered {
  Cid event;
  friend bool operator==(const Delivered&, const Delivered&) = default;
};
struct Resolved {
  Cid event;
  friend bool operator==(const Resolved&, const Resolved&) = default;
};
// Pairs an event identifier with a free-text reason string.
struct Closed {
  Cid event;
  std::string reason;
  friend bool operator==(const Closed&, const Closed&) = default;
};

constexpr auto codec_record(std::type_identity<Started>) { return declare::record<Started>(); }
constexpr auto codec_record(std::type_identity<Returned>) {
  using namespace declare;
  // kind is written by its word from the ToolReturnKind list, and execution, when present, by its
  // ExecutionClass word.
  return record<Returned>(field("event", &Returned::event), field("sources", &Returned::sources),
                          field("kind", &Returned::kind), field("execution", &Returned::execution, omit_when_absent));
}
constexpr auto codec_record(std::type_identity<Sources>) {
  return declare::record<Sources>(declare::field("sources", &Sources::sources));
}
constexpr auto codec_record(std::type_identity<Delivered>) {
  return declare::record<Delivered>(declare::field("event", &Delivered::event));
}
constexpr auto codec_record(std::type_identity<Resolved>) {
  return declare::record<Resolved>(declare::field("event", &Resolved::event));
}
constexpr auto codec_record(std::type_identity<Closed>) {
  using namespace declare;
  return record<Closed>(field("event", &Closed::event), field("reason", &Closed::reason));
}

// Described here: the alternatives' namespace is where lookup finds a variant's description.
using Change = std::variant<Started, Returned, Sources, Delivered, Resolved, Closed>;
constexpr auto codec_variants(std::type_identity<Change>) {
  // Six names for the six alternatives of Change, in the same order; the name is what stored bytes
  // carry, so the alternatives' order in Change and the names here must move together.
  return declare::variants<Change>("started", "returned", "sources", "delivered", "resolved", "closed");
}
}  // namespace slot

using ToolSlotChange = slot::Change;

// The 25 kinds, in declaration order.
namespace journal {

// Gives each journal kind a defaulted, member-by-member equality; undefined again after the last
// kind so the name stays local to this header.
#define DORV_JOURNAL_EQ(T) friend bool operator==(const T&, const T&) = default

// Every composition kind holds exactly one identifier; they differ only in variant name and field
// name.
struct CompositionQueued { Cid queued; DORV_JOURNAL_EQ(CompositionQueued); };
struct CompositionPage { Cid page; DORV_JOURNAL_EQ(CompositionPage); };
struct CompositionCatalog { Cid catalog; DORV_JOURNAL_EQ(CompositionCatalog); };
struct CompositionProposed { Cid event; DORV_JOURNAL_EQ(CompositionProposed); };
struct Composition { Cid decision; DORV_JOURNAL_EQ(Composition); };
// Holds a Pins value inline, unlike the composition kinds above, which hold identifiers.
struct SemanticPins { Pins pins; DORV_JOURNAL_EQ(SemanticPins); };
// schema defaults to 2, the same number as kJournalSchema below; config is the session
// configuration written inline, and root is an identifier.
struct Run { std::uint32_t schema = 2; SessionConfig config; Cid root; DORV_JOURNAL_EQ(Run); };
struct Observation { Cid event; DORV_JOURNAL_EQ(Observation); };
// Adds a free-text name to the event identifier.
struct ToolOutput { Cid event; std::string name; DORV_JOURNAL_EQ(ToolOutput); };
// Holds a reply identifier and two identifier lists, invocations and entries; nothing here ties
// their lengths together.
struct ToolBatch { Cid reply; std::vector<Cid> invocations; std::vector<Cid> entries; DORV_JOURNAL_EQ(ToolBatch); };
// Links one invocation identifier to one step of its slot's life, written under that step's slot
// variant name.
struct ToolCall { Cid invocation; ToolSlotChange change; DORV_JOURNAL_EQ(ToolCall); };
struct Reply { Cid event; Cid request; DORV_JOURNAL_EQ(Reply); };
struct ModelMessage { Cid event; Cid reply; DORV_JOURNAL_EQ(ModelMessage); };
// A value-initialized Verdict carries VerdictClass::Answer; like ModelMessage, Failure and
// Outcome, it also names a reply.
struct Verdict { Cid event; Cid reply; VerdictClass verdict = VerdictClass::Answer; DORV_JOURNAL_EQ(Verdict); };
struct Failure { Cid event; Cid reply; DORV_JOURNAL_EQ(Failure); };
struct Intervention { Cid event; DORV_JOURNAL_EQ(Intervention); };
// Field order here is request then event, the reverse of Reply's event then request.
struct RequestIntervention { Cid request; Cid event; DORV_JOURNAL_EQ(RequestIntervention); };
struct Unit { Cid unit; DORV_JOURNAL_EQ(Unit); };
// Names a packet and lists the event identifiers that go with it.
struct Packet { Cid packet; std::vector<Cid> events; DORV_JOURNAL_EQ(Packet); };
// Written under the variant name projection, not projection_used; every other kind's name is its
// type name in lower case with underscores.
struct ProjectionUsed { Cid projection; DORV_JOURNAL_EQ(ProjectionUsed); };
struct Request { Cid request; DORV_JOURNAL_EQ(Request); };
// Holds the identifier to start from and a free-text authority string.
struct Resume { Cid starting; std::string authority; DORV_JOURNAL_EQ(Resume); };
struct Transcript { std::vector<Cid> entries; DORV_JOURNAL_EQ(Transcript); };
// A value-initialized Outcome carries ControlOutcome::Continue.
struct Outcome { Cid event; Cid reply; ControlOutcome control = ControlOutcome::Continue; DORV_JOURNAL_EQ(Outcome); };
struct Retrieval { Cid receipt; DORV_JOURNAL_EQ(Retrieval); };

#undef DORV_JOURNAL_EQ

using declare::field;
using declare::record;

// Each description names a kind's fields by the member's own name; these keys, not the C++
// members, are what the bytes carry, so renaming a key changes that kind's encoding.
constexpr auto codec_record(std::type_identity<CompositionQueued>) { return record<CompositionQueued>(field("queued", &CompositionQueued::queued)); }
constexpr auto codec_record(std::type_identity<CompositionPage>) { return record<CompositionPage>(field("page", &CompositionPage::page)); }
constexpr auto codec_record(std::type_identity<CompositionCatalog>) { return record<CompositionCatalog>(field("catalog", &CompositionCatalog::catalog)); }
constexpr auto codec_record(std::type_identity<CompositionProposed>) { return record<CompositionProposed>(field("event", &CompositionProposed::event)); }
constexpr auto codec_record(std::type_identity<Composition>) { return record<Composition>(field("decision", &Composition::decision)); }
constexpr auto codec_record(std::type_identity<SemanticPins>) { return record<SemanticPins>(field("pins", &SemanticPins::pins)); }
constexpr auto codec_record(std::type_identity<Run>) {
  return record<Run>(field("schema", &Run::schema), field("config", &Run::config), field("root", &Run::root));
}
constexpr auto codec_record(std::type_identity<Observation>) { return record<Observation>(field("event", &Observation::event)); }
constexpr auto codec_record(std::type_identity<ToolOutput>) {
  return record<ToolOutput>(field("event", &ToolOutput::event), field("name", &ToolOutput::name));
}
constexpr auto codec_record(std::type_identity<ToolBatch>) {
  return record<ToolBatch>(field("reply", &ToolBatch::reply), field("invocations", &ToolBatch::invocations),
                           field("entries", &ToolBatch::entries));
}
// The change field is described by slot::codec_variants, so ToolCall needs only its two fields
// here.
constexpr auto codec_record(std::type_identity<ToolCall>) {
  return record<ToolCall>(field("invocation", &ToolCall::invocation), field("change", &ToolCall::change));
}
constexpr auto codec_record(std::type_identity<Reply>) {
  return record<Reply>(field("event", &Reply::event), field("request", &Reply::request));
}
constexpr auto codec_record(std::type_identity<ModelMessage>) {
  return record<ModelMessage>(field("event", &ModelMessage::event), field("reply", &ModelMessage::reply));
}
constexpr auto codec_record(std::type_identity<Verdict>) {
  // verdict is written through VerdictClass's own description from the frame records.
  return record<Verdict>(field("event", &Verdict::event), field("reply", &Verdict::reply),
                         field("verdict", &Verdict::verdict));
}
constexpr auto codec_record(std::type_identity<Failure>) {
  return record<Failure>(field("event", &Failure::event), field("reply", &Failure::reply));
}
constexpr auto codec_record(std::type_identity<Intervention>) { return record<Intervention>(field("event", &Intervention::event)); }
constexpr auto codec_record(std::type_identity<RequestIntervention>) {
  return record<RequestIntervention>(field("request", &RequestIntervention::request),
                                     field("event", &RequestIntervention::event));
}
constexpr auto codec_record(std::type_identity<Unit>) { return record<Unit>(field("unit", &Unit::unit)); }
constexpr auto codec_record(std::type_identity<Packet>) {
  return record<Packet>(field("packet", &Packet::packet), field("events", &Packet::events));
}
constexpr auto codec_record(std::type_identity<ProjectionUsed>) { return record<ProjectionUsed>(field("projection", &ProjectionUsed::projection)); }
constexpr auto codec_record(std::type_identity<Request>) { return record<Request>(field("request", &Request::request)); }
constexpr auto codec_record(std::type_identity<Resume>) {
  return record<Resume>(field("starting", &Resume::starting), field("authority", &Resume::authority));
}
constexpr auto codec_record(std::type_identity<Transcript>) { return record<Transcript>(field("entries", &Transcript::entries)); }
constexpr auto codec_record(std::type_identity<Outcome>) {
  // control is written by its word from the ControlOutcome list above.
  return record<Outcome>(field("event", &Outcome::event), field("reply", &Outcome::reply),
                         field("control", &Outcome::control));
}
constexpr auto codec_record(std::type_identity<Retrieval>) { return record<Retrieval>(field("receipt", &Retrieval::receipt)); }

using Record = std::variant<CompositionQueued, CompositionPage, CompositionCatalog, CompositionProposed, Composition,
                            SemanticPins, Run, Observation, ToolOutput, ToolBatch, ToolCall, Reply, ModelMessage,
                            Verdict, Failure, Intervention, RequestIntervention, Unit, Packet, ProjectionUsed,
                            Request, Resume, Transcript, Outcome, Retrieval>;

// Twenty-five names for the twenty-five alternatives of Record, in the same order; inserting a
// kind means inserting its name at the same position in both lists.
constexpr auto codec_variants(std::type_identity<Record>) {
  return declare::variants<Record>(
      "composition_queued", "composition_page", "composition_catalog", "composition_proposed", "composition",
      "semantic_pins", "run", "observation", "tool_output", "tool_batch", "tool_call", "reply", "model_message",
      "verdict", "failure", "intervention", "request_intervention", "unit", "packet", "projection", "request",
      "resume", "transcript", "outcome", "retrieval");
}

}  // namespace journal

using JournalRecord = journal::Record;

using JournalNode = MerkleNode<JournalRecord>;

// The journal schema version of every run this system creates.
inline constexpr std::uint32_t kJournalSchema = 2;

// Canonical bytes of a record (the one-entry map) appended to `out`, and of a whole node.
WriteResult write_journal_record(const JournalRecord& record, Bytes& out);
// Unlike encode_journal_node, appends to a caller's buffer, so several nodes can be written one
// after another into one buffer.
WriteResult write_journal_node(const JournalNode& node, Bytes& out);
// Returns a fresh buffer holding one node's bytes, or the codec error.
CodecResult<Bytes> encode_journal_node(const JournalNode& node);

}  // namespace agent_harness::codec
