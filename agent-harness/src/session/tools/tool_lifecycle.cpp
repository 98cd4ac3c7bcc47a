// The recording operations of the tool-batch lifecycle.
#include "agent-harness/src/session/tools/tool_lifecycle.hpp"

#include "agent-harness/src/codec/occurrence.hpp"
#include "agent-harness/src/session/projection.hpp"
#include "agent-harness/src/session/session.hpp"
#include "agent-harness/src/session/tools/call_normalisation.hpp"
#include "agent-harness/src/session/tools/slot_checks.hpp"
#include "agent-harness/src/session/transcript.hpp"
#include "content-codec/canonical.hpp"

namespace agent_harness::session {

namespace ev = agent_frame::event;
namespace jr = codec::journal;
using codec::ExecutionClass;
using codec::ToolReturnKind;
using tools::EventTerms;

namespace {

// Every refusal raised in these operations is an integrity error; the aborted checks use a storage
// error instead.
HarnessError fail(const char* message) { return HarnessError::integrity(message); }

// Admits an event after the commit prologue: a failure here aborts the session.
HarnessResult<Cid> commit_event(Session& s, std::string_view payload, const EventTerms& terms) {
  // Terms marked as an intervention commit an Intervention event, all others an Observation;
  // origin, parents, sources and depth come straight from the terms.
  ev::EventKind kind = terms.intervention ? ev::EventKind(ev::Intervention{}) : ev::EventKind(ev::Observation{});
  auto event = s.admit_event(terms.origin, kind, content_codec::as_bytes(payload), terms.parents, terms.sources,
                             terms.depth);
  // Setting aborted on a failed admission makes every later guard (find_invocation,
  // require_no_open_batch) refuse with the storage error.
  if (!event) s.aborted = true;
  return event;
}

}  // namespace

ToolReturn ToolReturn::native(ExecutionClass execution, std::vector<Cid> sources) {
  // Failed and TimedOut give the Failed kind and every other class gives Observed; the verifier
  // refuses a record whose kind and execution disagree in this way.
  const bool failed = execution == ExecutionClass::Failed || execution == ExecutionClass::TimedOut;
  return ToolReturn{failed ? ToolReturnKind::Failed : ToolReturnKind::Observed, std::move(sources), execution};
}

HarnessResult<std::vector<Cid>> begin_tool_batch(Session& s, const Cid& reply, std::span<const ::json::Value> calls,
                                                 std::span<const ::json::Value> messages) {
  // A new batch is refused while the session is aborted or while any slot of the previous batch
  // still lacks a delivery.
  if (auto r = tools::require_no_open_batch(s); !r) return std::unexpected(r.error());
  if (auto r = s.ensure_writer(); !r) return std::unexpected(r.error());
  // The reply must be both still pending and the current reply.
  if (!s.exchanges.pending_replies.contains(reply) || s.exchanges.current_reply != reply)
    return std::unexpected(fail("tool batch requires the current unadjudicated reply"));
  if (auto r = tools::check_batch_envelope(s.requests.provider_format, calls, messages); !r)
    return std::unexpected(r.error());
  auto entries = build_projection(s, messages);
  if (!entries) return std::unexpected(entries.error());
  std::vector<Cid> invocations;
  invocations.reserve(calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Each invocation payload carries its index in calls, so call i gets ordinal i; the verifier
    // refuses an ordinal that differs from the invocation's position in the record.
    const std::string payload = codec::write_occurrence_json(codec::Occurrence{i, calls[i]});
    // Invocations are Harness interventions at depth 1 with the reply as both parent and source,
    // which is what the ToolBatch verifier checks. They are admitted directly rather than through
    // commit_event, so a failure here does not set aborted.
    auto event = s.admit_event(Origin::Harness, ev::Intervention{}, content_codec::as_bytes(payload), CidSet{reply},
                               CidSet{reply}, 1);
    if (!event) return std::unexpected(event.error());
    invocations.push_back(*event);
  }
  std::vector<Cid> entry_events;
  entry_events.reserve(entries->size());
  for (const codec::Entry& e : *entries) entry_events.push_back(e.event);
  // The slots exist only after this append, when the verifier applies the ToolBatch record; until
  // then find_invocation refuses the returned identifiers.
  if (auto r = s.append(jr::ToolBatch{reply, invocations, std::move(entry_events)}); !r)
    return std::unexpected(r.error());
  return invocations;
}

HarnessResult<void> start_tool_call(Session& s, const Cid& invocation) {
  auto slot = tools::find_invocation(s, invocation);
  if (!slot) return std::unexpected(slot.error());
  // Started may follow only Queued, so a second start of the same call is refused.
  if (slot->state != tools::CallState::Queued) return std::unexpected(fail("only a queued tool call can start"));
  return s.append(jr::ToolCall{invocation, codec::slot::Started{}});
}

HarnessResult<Cid> record_tool_return(Session& s, const Cid& invocation, std::span<const std::uint8_t> bytes,
                                      const ToolReturn& form) {
  auto slot = tools::find_invocation(s, invocation);
  if (!slot) return std::unexpected(slot.error());
  // Only a started call may return, so start_tool_call must come first; this check runs before any
  // event is committed.
  if (slot->state != tools::CallState::Started) return std::unexpected(fail("tool return requires a started invocation"));
  auto terms = tools::check_return_provenance(s, *slot, bytes, form.sources, form.kind);
  if (!terms) return std::unexpected(terms.error());
  // The writer check comes after the provenance check and before the commit, so any refusal up to
  // this point leaves aborted unset.
  if (auto r = s.ensure_writer(); !r) return std::unexpected(r.error());
  std::string_view payload(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto event = commit_event(s, payload, *terms);
  if (!event) return event;
  // Only Observed and Failed returns keep their sources in the record; any other kind is recorded
  // with an empty list, whatever form.sources held.
  const bool external = form.kind == ToolReturnKind::Observed || form.kind == ToolReturnKind::Failed;
  codec::slot::Returned change{*event, external ? form.sources : std::vector<Cid>{}, form.kind, form.execution};
  if (auto r = s.append(jr::ToolCall{invocation, std::move(change)}); !r) return std::unexpected(r.error());
  return event;
}

HarnessResult<void> record_tool_sources(Session& s, const Cid& invocation, std::span<const Cid> sources) {
  auto slot = tools::find_invocation(s, invocation);
  if (!slot) return std::unexpected(slot.error());
  if (auto r = tools::check_source_attachment(s, *slot, sources); !r) return r;
  // An empty attachment that passes the checks succeeds without appending anything, because the
  // verifier refuses an empty Sources record.
  if (sources.empty()) return {};
  return s.append(jr::ToolCall{invocation, codec::slot::Sources{{sources.begin(), sources.end()}}});
}

HarnessResult<void> record_tool_delivery(Session& s, const Cid& invocation, const ::json::Value& message) {
  auto slot = tools::find_invocation(s, invocation);
  if (!slot) return std::unexpected(slot.error());
  if (auto r = tools::check_delivery_slot(s, *slot, message); !r) return r;
  auto terms = tools::check_delivery_source(s, *slot, message);
  if (!terms) return std::unexpected(terms.error());
  // The delivery's parents are set to the invocation and its return event, which replaces whatever
  // parents check_delivery_source produced.
  terms->parents = CidSet{invocation, *slot->returned};
  if (auto r = s.ensure_writer(); !r) return r;
  auto event = commit_event(s, ::json::write(message), *terms);
  if (!event) return std::unexpected(event.error());
  return s.append(jr::ToolCall{invocation, codec::slot::Delivered{*event}});
}

HarnessResult<void> resolve_tool_call(Session& s, const Cid& invocation, const ::json::Value& message) {
  auto slot = tools::find_invocation(s, invocation);
  if (!slot) return std::unexpected(slot.error());
  if (auto r = tools::check_delivery_slot(s, *slot, message); !r) return r;
  // Host resolution answers a call the host never started, so only a queued slot qualifies.
  if (slot->state != tools::CallState::Queued) return std::unexpected(fail("host resolution requires a queued invocation"));
  if (auto r = s.ensure_writer(); !r) return r;
  EventTerms terms;
  // Apart from the parents the terms keep their defaults; the verifier expects a resolution to
  // have the invocation as its only parent.
  terms.parents = CidSet{invocation};
  auto event = commit_event(s, ::json::write(message), terms);
  if (!event) return std::unexpected(event.error());
  return s.append(jr::ToolCall{invocation, codec::slot::Resolved{*event}});
}

HarnessResult<std::vector<::json::Value>> interrupt_tool_batch(Session& s, std::string_view reason) {
  if (s.aborted) return std::unexpected(HarnessError::storage(kAbortedText));
  // Only the latest batch can be open.
  const auto& b = s.tool_batches;
  std::vector<Cid> open;
  // The scan starts at latest_batch_start because every earlier batch is complete; a slot counts
  // as open while it has no delivery.
  for (std::size_t i = b.latest_batch_start; i < b.invocation_order.size(); ++i) {
    auto it = b.slots.find(b.invocation_order[i]);
    if (it != b.slots.end() && !it->second.delivery) open.push_back(it->first);
  }
  for (const Cid& invocation : open) {
    // Each slot is fetched again inside the loop, so the notice reflects its current state, for
    // example Queued or Started.
    auto slot = tools::find_invocation(s, invocation);
    if (!slot) return std::unexpected(slot.error());
    // The verifier rebuilds this notice from the slot and the reason and refuses the record if the
    // two differ.
    auto notice = tools::recovery_notice(s, *slot, reason);
    if (!notice) return std::unexpected(notice.error());
    if (auto r = tools::check_delivery_slot(s, *slot, *notice); !r) return std::unexpected(r.error());
    // call_parent_set gives the same terms that the verifier expects for a Closed change.
    const EventTerms terms = tools::call_parent_set(s, *slot);
    if (auto r = s.ensure_writer(); !r) return std::unexpected(r.error());
    auto event = commit_event(s, ::json::write(*notice), terms);
    if (!event) return std::unexpected(event.error());
    if (auto r = s.append(jr::ToolCall{invocation, codec::slot::Closed{*event, std::string(reason)}}); !r)
      return std::unexpected(r.error());
  }
  // The restored transcript is returned even when nothing was open and the loop appended no
  // records.
  return restored_messages(s);
}

}  // namespace agent_harness::session
