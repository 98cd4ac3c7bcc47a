#include "agent-harness/src/session/projection.hpp"

#include <unordered_map>
#include <unordered_set>

#include "agent-harness/src/cid_hash.hpp"
#include "agent-harness/src/session/message_scans.hpp"
#include "agent-harness/src/session/session.hpp"
#include "content-codec/canonical.hpp"

namespace agent_harness::session {

namespace ev = agent_frame::event;
namespace jr = codec::journal;

namespace {

// The admitted events of one content, in walk order, each at most once: the first inline (most
// contents have one event), the rest after it; `next` counts the events taken.
struct EventQueue {
  Cid first;
  std::vector<Cid> more;
  std::size_t next = 0;
  std::size_t size = 0;
  void push(const Cid& id) {
    if (size++ == 0)
      first = id;
    else
      more.push_back(id);
  }
  std::optional<Cid> take() {
    if (next == size) return std::nullopt;
    return next++ == 0 ? first : more[next - 2];
  }
};
// Payload identifier to its queue.
using PayloadIndex = std::unordered_map<Cid, EventQueue, agent_harness::CidHash>;

PayloadIndex payload_index(const Session& s) {
  PayloadIndex index;
  std::unordered_set<Cid, agent_harness::CidHash> walked;
  const std::size_t size = s.transcript.view_events.size() + s.transcript.transcript_events.size();
  index.reserve(size);
  walked.reserve(size);
  for (const auto* list : {&s.transcript.view_events, &s.transcript.transcript_events}) {
    for (const Cid& id : *list) {
      if (!walked.insert(id).second) continue;
      auto it = s.events.find(id);
      if (it == s.events.end()) continue;
      index[it->second.payload.payload].push(id);
    }
  }
  return index;
}

struct NewEvent {
  ev::EventKind kind;
  Origin origin;
  std::uint32_t depth;
  bool intervention;
};

NewEvent classify(std::string_view role, bool tool_results, bool derived) {
  if (derived) return {ev::Intervention{}, Origin::Harness, 1, true};
  if (tool_results || role == "tool") return {ev::Observation{}, Origin::Tool, 0, false};
  if (role == "system" || role == "developer") return {ev::Intervention{}, Origin::Harness, 1, true};
  if (role == "assistant") return {ev::Observation{}, Origin::Model, 0, false};
  return {ev::Observation{}, Origin::Operator, 0, false};
}

}  // namespace

HarnessResult<std::vector<codec::Entry>> build_projection(Session& s, std::span<const ::json::Value> messages) {
  if (auto r = tools::require_no_open_batch(s); !r) return std::unexpected(r.error());
  PayloadIndex index = payload_index(s);
  std::vector<codec::Entry> entries;
  entries.reserve(messages.size());
  std::string bytes;
  for (const ::json::Value& message : messages) {
    bytes.clear();
    ::json::write(bytes, message);
    const auto material = content_codec::as_bytes(bytes);
    const Cid source = content_codec::raw_cid(material);
    const std::string_view role = message_role(message);
    Cid event;
    std::optional<Cid> matched;
    if (auto queue = index.find(source); queue != index.end()) matched = queue->second.take();
    if (matched) {
      event = *matched;
    } else {
      CidSet derived;
      const auto texts = tool_result_texts(message);
      for (std::string_view text : texts)
        if (auto it = s.transcript.retrieval_texts.find(text); it != s.transcript.retrieval_texts.end())
          derived.insert(it->second.begin(), it->second.end());
      const NewEvent kind = classify(role, !texts.empty(), !derived.empty());
      CidSet parents = derived;
      if (!entries.empty()) parents.insert(entries.back().event);
      const auto& reply = s.exchanges.current_reply;
      if ((kind.origin == Origin::Model || kind.origin == Origin::Tool) && reply) parents.insert(*reply);
      auto admitted = s.admit_event(kind.origin, kind.kind, material, std::move(parents), {}, kind.depth);
      if (!admitted) return std::unexpected(admitted.error());
      event = *admitted;
      auto appended = kind.intervention ? s.append(jr::Intervention{event}) : s.append(jr::Observation{event});
      if (!appended) return std::unexpected(appended.error());
    }
    entries.push_back(codec::Entry{event, source, std::string(role), ev::Span{0, bytes.size()}});
  }
  s.transcript.view_events.clear();
  for (const codec::Entry& e : entries) s.transcript.view_events.push_back(e.event);
  return entries;
}

}  // namespace agent_harness::session
