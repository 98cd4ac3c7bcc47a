/*
 * Reads Session state without changing it: events, stored payload bytes, the tool batch slots, the
 * recorded provider format and retrieval texts. From that state it decides whether a tool slot may
 * take its next step. The return, delivery and closure checks each yield EventTerms: origin,
 * intervention flag, depth, parents and sources for the event to admit. Fields are left at their
 * defaults, a harness intervention at depth 1, unless a branch overrides them. The source checks
 * feed into one another: attaching sources reuses `check_retained_sources`, and the provider
 * format drives both the shape a delivery must have and the shape of a recovery notice.
 */
#include "agent-harness/src/session/tools/slot_checks.hpp"

#include <fmt/format.h>

#include "agent-harness/src/integrity_errors.hpp"
#include "agent-harness/src/json/json_text.hpp"
#include "agent-harness/src/session/message_scans.hpp"
#include "agent-harness/src/session/session.hpp"
#include "platform/text/utf8.hpp"

namespace agent_harness::session::tools {

namespace ev = agent_frame::event;
using codec::ToolReturnKind;

namespace {

HarnessError fail(const char* message) { return HarnessError::integrity(message); }

const ::json::Value* member(const ::json::Value& v, std::string_view key) { return v.find(key); }

bool is_text(const ::json::Value* v) { return v != nullptr && v->is_string(); }
bool is_word(const ::json::Value* v, std::string_view word) { return is_text(v) && *v->as_string() == word; }

// The call's name: "function" then "name" of the normalized call.
std::string_view call_name(const ToolSlot& slot) {
  const ::json::Value* function = slot.call.find("function");
  const ::json::Value* name = function ? function->find("name") : nullptr;
  return is_text(name) ? std::string_view(*name->as_string()) : std::string_view();
}

// The call's correlation ID as text (empty when it is not text).
std::string_view call_id(const ToolSlot& slot) {
  const ::json::Value* id = slot.call.find("id");
  return is_text(id) ? std::string_view(*id->as_string()) : std::string_view();
}

// An invocation with no slot counts as undelivered.
bool has_delivery(const Session& s, const Cid& invocation) {
  auto it = s.tool_batches.slots.find(invocation);
  return it != s.tool_batches.slots.end() && it->second.delivery.has_value();
}

// Each format fixes the exact number of keys. For example,
// {"role":"tool","tool_call_id":"c1","content":"ok"} fits openai for ID c1, but an extra "name"
// key fails on size. An ollama result has two keys and must not carry `tool_call_id`. With no
// recorded format, no message fits.
bool result_shape(const std::optional<std::string>& format, std::string_view id, const ::json::Value& m) {
  const ::json::Object* o = m.as_object();
  if (o == nullptr || !format) return false;
  if (*format == "ollama")
    return o->size() == 2 && is_word(m.find("role"), "tool") && is_text(m.find("content")) && !m.find("tool_call_id");
  if (*format == "openai" || *format == "anthropic")
    return o->size() == 3 && is_word(m.find("role"), "tool") && is_word(m.find("tool_call_id"), id) &&
           is_text(m.find("content"));
  if (*format == "responses")
    return o->size() == 3 && is_word(m.find("type"), "function_call_output") && is_word(m.find("call_id"), id) &&
           is_text(m.find("output"));
  return false;
}

}  // namespace

// Duplicates are checked over the whole list before any lookup, so a repeated source is reported
// even when it is not admitted. Each source must be a Tool-origin observation whose parents
// include the slot's reply.
HarnessResult<void> check_retained_sources(const Session& s, const ToolSlot& slot, std::span<const Cid> sources) {
  CidSet seen;
  for (const Cid& c : sources)
    if (!seen.insert(c).second) return std::unexpected(fail("duplicate retained tool source"));
  for (const Cid& c : sources) {
    auto it = s.events.find(c);
    if (it == s.events.end()) return std::unexpected(fail("retained tool source is not admitted"));
    const EventNode& node = it->second;
    if (node.payload.origin != Origin::Tool || !std::holds_alternative<ev::Observation>(node.payload.kind) ||
        !node.parents.contains(slot.reply))
      return std::unexpected(fail("retained source is not an external output from this batch"));
  }
  return {};
}

HarnessResult<EventTerms> check_return_provenance(const Session& s, const ToolSlot& slot,
                                                  std::span<const std::uint8_t> bytes, std::span<const Cid> sources,
                                                  ToolReturnKind kind) {
  EventTerms terms;
  // Every return event has the invocation as a parent.
  terms.parents.insert(slot.id);
  if (kind == ToolReturnKind::Observed || kind == ToolReturnKind::Failed) {
    if (auto r = check_retained_sources(s, slot, sources); !r) return std::unexpected(r.error());
    terms.parents.insert(sources.begin(), sources.end());
    // `re_read` is refused only after the sources are validated, so a bad source is reported
    // first.
    if (call_name(slot) == "re_read") return std::unexpected(fail("re_read must preserve retrieval or host provenance"));
    terms.origin = Origin::Tool;
    terms.intervention = false;
    terms.depth = 0;
    return terms;
  }
  // Retrieval and host returns may not list sources. A host return keeps the default harness
  // intervention terms with only the invocation as parent.
  if (!sources.empty()) return std::unexpected(fail("host and retrieval returns cannot claim external tool sources"));
  if (kind == ToolReturnKind::Retrieval) {
    if (call_name(slot) != "re_read") return std::unexpected(fail("retrieval return requires the re_read invocation"));
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto text = text::as_utf8(raw);
    if (!text) return std::unexpected(integrity_from_utf8_error(text.error()));
    // The UTF-8 return text must exactly equal an admitted retrieval text. The CIDs recorded with
    // that text join the parents.
    auto it = s.transcript.retrieval_texts.find(*text);
    if (it == s.transcript.retrieval_texts.end())
      return std::unexpected(fail("retrieval return has no exact admitted receipt"));
    terms.parents.insert(it->second.begin(), it->second.end());
  }
  return terms;
}

HarnessResult<void> check_source_attachment(const Session& s, const ToolSlot& slot, std::span<const Cid> sources) {
  const bool returned = slot.state == CallState::Returned || slot.state == CallState::Failed;
  const EventNode* ret = nullptr;
  if (slot.returned)
    if (auto it = s.events.find(*slot.returned); it != s.events.end()) ret = &it->second;
  // Sources may be attached only to a Returned or Failed slot that is not yet delivered and whose
  // return event is admitted with Tool origin.
  if (!returned || slot.delivery || ret == nullptr || ret->payload.origin != Origin::Tool)
    return std::unexpected(fail("source attachment requires an undelivered external return"));
  // New sources must not repeat ones the slot already holds. Repeats within the new list are
  // caught by `check_retained_sources`.
  for (const Cid& c : sources)
    for (const Cid& held : slot.sources)
      if (c == held) return std::unexpected(fail("duplicate retained tool source"));
  return check_retained_sources(s, slot, sources);
}

HarnessResult<void> check_delivery_slot(const Session& s, const ToolSlot& slot, const ::json::Value& message) {
  if (slot.delivery) return std::unexpected(fail("tool invocation already has a delivery"));
  // Every batch before the latest is complete, so only the latest batch's earlier slots can be
  // unanswered.
  const auto& order = s.tool_batches.invocation_order;
  // Walks the latest batch from its start up to this slot's position, bounded by the order's
  // length. For example, with slots 0 to 2 in the latest batch, delivering slot 2 while slot 1 is
  // unanswered is refused.
  for (std::size_t i = s.tool_batches.latest_batch_start; i < slot.position && i < order.size(); ++i)
    if (!has_delivery(s, order[i])) return std::unexpected(fail("tool delivery would reorder unresolved invocation slots"));
  if (!result_shape(s.requests.provider_format, call_id(slot), message))
    return std::unexpected(fail("tool delivery does not match its original provider slot"));
  return {};
}

HarnessResult<EventTerms> check_delivery_source(const Session& s, const ToolSlot& slot, const ::json::Value& message) {
  if (slot.state != CallState::Returned && slot.state != CallState::Failed)
    return std::unexpected(fail("delivery requires an observed return"));
  if (!slot.returned) return std::unexpected(fail("return event is absent"));
  auto it = s.events.find(*slot.returned);
  if (it == s.events.end()) return std::unexpected(fail("return event is absent"));
  const EventNode& ret = it->second;
  // The return's payload bytes are read from the store, and a store error passes through
  // unchanged.
  auto bytes = s.store.get_source(ret.payload.payload);
  if (!bytes) return std::unexpected(bytes.error());
  const auto texts = tool_result_texts(message);
  const std::string_view returned(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // Exact means the first result text equals the returned bytes exactly. An empty text list is
  // never exact.
  const bool exact = !texts.empty() && texts.front() == returned;
  EventTerms terms;  // harness intervention at depth 1
  // A verbatim delivery of a tool return stays an observation at depth 0. A non-exact delivery of
  // a depth-0 return becomes a depth-1 harness intervention sourced on that return. A non-exact
  // delivery of a return deeper than 0 is refused. An exact delivery of a non-tool return keeps
  // the default terms with no sources.
  if (exact && ret.payload.origin == Origin::Tool) {
    terms.origin = Origin::Tool;
    terms.intervention = false;
    terms.depth = 0;
  } else if (ret.payload.depth == 0) {
    terms.sources.insert(*slot.returned);
  } else if (!exact) {
    return std::unexpected(fail("cannot generate another presentation from already generated material"));
  }
  return terms;
}

HarnessResult<::json::Value> recovery_notice(const Session& s, const ToolSlot& slot, std::string_view reason) {
  std::string body;
  switch (slot.state) {
    case CallState::Queued:
      body = "The harness did not start this call.";
      break;
    case CallState::Started:
      body =
          "The harness did not observe this call return. It may have had side effects; verify state before deciding "
          "whether to issue a new call.";
      break;
    case CallState::Returned:
    case CallState::Failed: {
      if (!slot.returned) return std::unexpected(fail("observed return is absent"));
      std::string retained;
      // Retained sources are joined as comma-separated CID texts. With none, the list is empty.
      for (std::size_t i = 0; i < slot.sources.size(); ++i) {
        if (i) retained += ", ";
        retained += slot.sources[i].to_string();
      }
      body = fmt::format(
          "The harness observed {} but did not finish its presentation. Retained return: {}. Additional retained "
          "sources: {}. Use re_read for bounded access.",
          slot.state == CallState::Returned ? "a return" : "a typed tool failure", slot.returned->to_string(), retained);
      break;
    }
    default:
      // Only Queued, Started, Returned and Failed slots can be closed by a notice.
      return std::unexpected(fail("tool invocation has no unresolved protocol slot"));
  }
  std::string text = fmt::format("Harness notice for invocation {}: {} Reason: {}", slot.id.to_string(), body, reason);
  const ::json::Value* id = slot.call.find("id");
  // A call without an `id` member gets a JSON null ID in the notice.
  const ::json::Value id_value = id ? *id : ::json::Value();
  const auto& format = s.requests.provider_format;
  // Each notice uses the same keys as the result shape for that format. The ollama notice carries
  // no ID.
  if (format && *format == "ollama")
    return ::json::Value(::json::Object{{"content", std::move(text)}, {"role", "tool"}});
  if (format && (*format == "openai" || *format == "anthropic"))
    return ::json::Value(::json::Object{{"content", std::move(text)}, {"role", "tool"}, {"tool_call_id", id_value}});
  if (format && *format == "responses")
    return ::json::Value(
        ::json::Object{{"call_id", id_value}, {"output", std::move(text)}, {"type", "function_call_output"}});
  return std::unexpected(fail("unsupported tool wire format"));
}

// The return event is added as a source only when it is found among the admitted events at depth
// 0. Otherwise it is only a parent.
EventTerms call_parent_set(const Session& s, const ToolSlot& slot) {
  EventTerms terms;
  terms.parents.insert(slot.id);
  if (slot.returned) {
    terms.parents.insert(*slot.returned);
    auto it = s.events.find(*slot.returned);
    if (it != s.events.end() && it->second.payload.depth == 0) terms.sources.insert(*slot.returned);
  }
  terms.parents.insert(slot.sources.begin(), slot.sources.end());
  return terms;
}

// Entries are parsed in order. The first absent event, store error or invalid JSON payload ends
// the read with that error.
HarnessResult<std::vector<::json::Value>> check_batch_transcript(const Session& s, std::span<const Cid> entries) {
  std::vector<::json::Value> out;
  out.reserve(entries.size());
  for (const Cid& id : entries) {
    auto it = s.events.find(id);
    if (it == s.events.end()) return std::unexpected(fail("batch transcript event is absent"));
    auto bytes = s.store.get_source(it->second.payload.payload);
    if (!bytes) return std::unexpected(bytes.error());
    auto value = json::parse_value_bytes(*bytes);
    if (!value) return std::unexpected(integrity_from_json_error(std::move(value.error())));
    out.push_back(std::move(*value));
  }
  return out;
}

}  // namespace agent_harness::session::tools
