// The record verifier's cases of `tool_batch` and `tool_call`: each record is checked against
// the slots and the session, and applied only when every check has passed.
#include "agent-harness/src/codec/occurrence.hpp"
#include "agent-harness/src/integrity_errors.hpp"
#include "agent-harness/src/json/json_text.hpp"
#include "agent-harness/src/session/session.hpp"
#include "agent-harness/src/session/tools/call_normalisation.hpp"
#include "agent-harness/src/session/tools/slot_checks.hpp"
#include "agent-harness/src/session/tools/tool_lifecycle.hpp"

namespace agent_harness::session {

namespace ev = agent_frame::event;
namespace jr = codec::journal;
namespace slot = codec::slot;
using codec::ExecutionClass;
using codec::ToolReturnKind;
using tools::CallState;
using tools::EventTerms;
using tools::ToolSlot;

namespace {

HarnessError fail(const char* message) { return HarnessError::integrity(message); }

// The payload kind of an admitted event marks it as an intervention or an observation; the checks
// below compare this with the expected terms.
bool is_intervention(const EventNode& node) { return std::holds_alternative<ev::Intervention>(node.payload.kind); }
bool is_observation(const EventNode& node) { return std::holds_alternative<ev::Observation>(node.payload.kind); }

// An event's node together with its stored payload bytes, as fetched by admitted.
struct Admitted {
  EventNode node;
  content_codec::Bytes material;
};

// Fetches the node through check_event_position, then the payload from the store; either error is
// passed on unchanged.
HarnessResult<Admitted> admitted(const Session& s, const Cid& event) {
  auto node = s.check_event_position(event);
  if (!node) return std::unexpected(node.error());
  auto material = s.store.get_source(node->payload.payload);
  if (!material) return std::unexpected(material.error());
  return Admitted{std::move(*node), std::move(*material)};
}

HarnessResult<void> returned(const Session& s, ToolSlot& t, const slot::Returned& c, EventNode& node_out) {
  // A native class must agree with the kind: Failed and TimedOut need the Failed kind and every
  // other class needs Observed, so TimedOut with Observed is refused. This check runs before the
  // state check.
  if (c.execution) {
    const bool failed = *c.execution == ExecutionClass::Failed || *c.execution == ExecutionClass::TimedOut;
    if (c.kind != (failed ? ToolReturnKind::Failed : ToolReturnKind::Observed))
      return std::unexpected(fail("native execution classification differs from return kind"));
  }
  if (t.state != CallState::Started) return std::unexpected(fail("only started calls can return"));
  auto event = admitted(s, c.event);
  if (!event) return std::unexpected(event.error());
  // Provenance is checked again from the stored bytes and the record's sources, which yields the
  // terms the admitted event must match.
  auto terms = tools::check_return_provenance(s, t, event->material, c.sources, c.kind);
  if (!terms) return std::unexpected(terms.error());
  const EventNode& n = event->node;
  // A Tool-origin return must be an observation and any other origin an intervention. The event
  // itself must carry no sources, whatever the record lists, and its parents must equal the
  // expected ones.
  const bool tool = terms->origin == Origin::Tool;
  if (n.payload.origin != terms->origin || (tool ? !is_observation(n) : !is_intervention(n)) ||
      !n.payload.sources.empty() || n.parents != terms->parents)
    return std::unexpected(fail("tool return provenance differs from its admitted producer"));
  node_out = std::move(event->node);
  t.returned = c.event;
  t.execution = c.execution;
  t.sources = c.sources;
  // The Failed kind gives the Failed state; any other kind gives Returned.
  t.state = c.kind == ToolReturnKind::Failed ? CallState::Failed : CallState::Returned;
  return {};
}

// delivered, resolved and closed: the event that answers the slot.
HarnessResult<void> completed(const Session& s, ToolSlot& t, const Cid& event_id, const slot::Change& change,
                              EventNode& node_out) {
  // Shared by Delivered, Resolved and Closed: the answering event's bytes must parse as a JSON
  // message that check_delivery_slot accepts for this slot.
  auto event = admitted(s, event_id);
  if (!event) return std::unexpected(event.error());
  auto message = json::parse_value_bytes(event->material);
  if (!message) return std::unexpected(integrity_from_json_error(std::move(message.error())));
  if (auto r = tools::check_delivery_slot(s, t, *message); !r) return r;
  EventTerms expected;
  if (std::holds_alternative<slot::Delivered>(change)) {
    auto terms = tools::check_delivery_source(s, t, *message);
    if (!terms) return std::unexpected(terms.error());
    expected = std::move(*terms);
    // A delivery's parents are the invocation plus its return event when there is one, replacing
    // the parents that check_delivery_source produced.
    expected.parents = CidSet{t.id};
    if (t.returned) expected.parents.insert(*t.returned);
  } else if (std::holds_alternative<slot::Resolved>(change)) {
    // Resolution applies only to a queued call and moves it to HostResolved; its expected terms
    // keep their defaults, with the invocation as the only parent.
    if (t.state != CallState::Queued) return std::unexpected(fail("host resolution requires a queued call"));
    t.state = CallState::HostResolved;
    expected.parents = CidSet{t.id};
  } else {
    const auto& closed = std::get<slot::Closed>(change);
    auto notice = tools::recovery_notice(s, t, closed.reason);
    if (!notice) return std::unexpected(notice.error());
    // The recorded notice must equal the one rebuilt from the slot as it stood before closing,
    // using the record's reason.
    if (*notice != *message) return std::unexpected(fail("recovery notice differs from recorded tool state"));
    expected = tools::call_parent_set(s, t);
    // Closing moves Queued to NotStarted and Started to Uncertain; a Returned or Failed slot keeps
    // its state.
    if (t.state == CallState::Queued) t.state = CallState::NotStarted;
    if (t.state == CallState::Started) t.state = CallState::Uncertain;
  }
  const EventNode& n = event->node;
  // Every field of the admitted event is compared with the expected terms: origin, intervention or
  // observation kind, depth, sources and parents.
  const bool kind_ok = expected.intervention ? is_intervention(n) : is_observation(n);
  if (n.payload.origin != expected.origin || !kind_ok || n.payload.depth != expected.depth ||
      n.payload.sources != expected.sources || n.parents != expected.parents)
    return std::unexpected(fail("tool delivery origin, sources, or causal links differ"));
  node_out = std::move(event->node);
  // Setting delivery is what marks the slot as answered, both for interrupt_tool_batch's scan and
  // for the open count.
  t.delivery = event_id;
  return {};
}

}  // namespace

// Applies a ToolBatch only when no batch is open, the record names the current pending reply with
// at least one invocation, its transcript entries pass the check, and every invocation verifies.
// Only after all of this are the slots created.
HarnessResult<void> verify_record(Session& s, const jr::ToolBatch& r) {
  if (auto open = tools::require_no_open_batch(s); !open) return open;
  const Exchanges& x = s.exchanges;
  if (!x.pending_replies.contains(r.reply) || x.current_reply != r.reply || r.invocations.empty())
    return std::unexpected(fail("tool batch lacks its current pending reply or calls"));
  auto messages = tools::check_batch_transcript(s, r.entries);
  if (!messages) return std::unexpected(messages.error());
  std::vector<EventNode> nodes;
  std::vector<codec::Occurrence> occurrences;
  nodes.reserve(r.invocations.size());
  occurrences.reserve(r.invocations.size());
  CidSet seen;
  for (std::size_t i = 0; i < r.invocations.size(); ++i) {
    const Cid& invocation = r.invocations[i];
    auto event = admitted(s, invocation);
    if (!event) return std::unexpected(event.error());
    auto occurrence = codec::read_occurrence_json(event->material);
    if (!occurrence) return std::unexpected(integrity_from_json_error(std::move(occurrence.error())));
    const EventNode& n = event->node;
    // Invocation i must carry ordinal i and be new to both the session's events and this record.
    // It must also be a Harness intervention whose only source and only parent is the reply,
    // matching what begin_tool_batch admits.
    if (occurrence->ordinal != i || s.events.contains(invocation) || !seen.insert(invocation).second ||
        n.payload.origin != Origin::Harness || !is_intervention(n) || n.payload.sources != CidSet{r.reply} ||
        n.parents != CidSet{r.reply})
      return std::unexpected(fail("tool invocation identity, occurrence, or reply provenance differs"));
    nodes.push_back(std::move(event->node));
    occurrences.push_back(std::move(*occurrence));
  }
  std::vector<::json::Value> calls;
  calls.reserve(occurrences.size());
  for (const auto& o : occurrences) calls.push_back(o.call);
  // The envelope is checked on the calls as read back from the journaled occurrences, against the
  // transcript messages that were already checked.
  if (auto env = tools::check_batch_envelope(s.requests.provider_format, calls, *messages); !env) return env;

  tools::ToolBatches& b = s.tool_batches;
  // The new batch starts at the current end of the invocation order; for example, after a first
  // batch of two calls the next batch starts at 2, and its slots get positions 2, 3 and so on.
  b.latest_batch_start = b.invocation_order.size();
  // batch_complete_for compares this stored start with latest_batch_start to tell whether the
  // reply's batch is the latest one.
  b.batch_of_reply.insert_or_assign(r.reply, b.latest_batch_start);
  for (std::size_t i = 0; i < r.invocations.size(); ++i) {
    const Cid& invocation = r.invocations[i];
    s.events.insert_or_assign(invocation, std::move(nodes[i]));
    ToolSlot t;
    t.id = invocation;
    t.reply = r.reply;
    t.ordinal = occurrences[i].ordinal;
    t.call = std::move(occurrences[i].call);
    t.position = b.invocation_order.size();
    b.slots.insert_or_assign(invocation, std::move(t));
    b.invocation_order.push_back(invocation);
  }
  // Every slot of the new batch starts unanswered, so open_slots equals the number of invocations;
  // it drops by one for each answering record.
  b.open_slots = r.invocations.size();
  // The reply stops being pending and its outcome becomes ToolDispatch, so a second batch for the
  // same reply is refused.
  s.exchanges.pending_replies.erase(r.reply);
  s.exchanges.outcomes.insert_or_assign(r.reply, codec::ControlOutcome::ToolDispatch);
  // The view and the transcript are replaced by the batch's entries; each answering event is
  // appended to both later.
  s.transcript.view_events = r.entries;
  s.transcript.transcript_events = r.entries;
  return {};
}

// Applies a ToolCall change to a copy of its slot and stores the copy back only after the change
// succeeds, so a refusal leaves both the slot and the session's events untouched.
HarnessResult<void> verify_record(Session& s, const jr::ToolCall& r) {
  auto found = tools::find_invocation(s, r.invocation);
  if (!found) return std::unexpected(found.error());
  ToolSlot t = std::move(*found);
  std::optional<EventNode> node;
  EventNode admitted_node;
  // Started and Sources change only the slot; Returned and the three answering changes also
  // produce the admitted event node.
  HarnessResult<void> step = std::visit(
      [&]<class C>(const C& c) -> HarnessResult<void> {
        if constexpr (std::is_same_v<C, slot::Started>) {
          if (t.state != CallState::Queued) return std::unexpected(fail("only queued calls can start"));
          t.state = CallState::Started;
          return {};
        } else if constexpr (std::is_same_v<C, slot::Returned>) {
          auto done = returned(s, t, c, admitted_node);
          if (done) node = std::move(admitted_node);
          return done;
        } else if constexpr (std::is_same_v<C, slot::Sources>) {
          if (auto a = tools::check_source_attachment(s, t, c.sources); !a) return a;
          // Sources are appended after any that the return already kept, once
          // check_source_attachment accepts them.
          if (c.sources.empty()) return std::unexpected(fail("empty tool source attachment is not a journal fact"));
          t.sources.insert(t.sources.end(), c.sources.begin(), c.sources.end());
          return {};
        } else {
          auto done = completed(s, t, c.event, r.change, admitted_node);
          if (done) node = std::move(admitted_node);
          return done;
        }
      },
      r.change);
  if (!step) return step;
  if (node) {
    // For an answering change the new event is the delivery just set; for a return it is the
    // returned event.
    const Cid event = t.delivery && !std::holds_alternative<slot::Returned>(r.change) ? *t.delivery : *t.returned;
    s.events.insert_or_assign(event, std::move(*node));
    // Only an answering event joins the transcript and closes a slot; with two open slots, for
    // example, the first delivery leaves open_slots at 1.
    if (!std::holds_alternative<slot::Returned>(r.change)) {
      s.transcript.view_events.push_back(event);
      s.transcript.transcript_events.push_back(event);
      s.tool_batches.open_slots -= 1;
    }
  }
  s.tool_batches.slots.insert_or_assign(r.invocation, std::move(t));
  return {};
}

}  // namespace agent_harness::session
