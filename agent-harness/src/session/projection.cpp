/*
 * Binds each message of a call to an admitted event with the same canonical bytes, or admits and
 * journals a new event. A `PayloadIndex` is built once per call from the working list and then the
 * recorded list. `build_projection` walks the messages in order, taking a match from the index or
 * classifying the message. It replaces the working sequence with the entries' events only after
 * every message is bound. Any open tool batch refuses the call.
 */
#include "agent-harness/src/session/projection.hpp"

#include "agent-harness/src/cid_table.hpp"
#include "agent-harness/src/session/message_scans.hpp"
#include "agent-harness/src/session/session.hpp"
#include "content-codec/canonical.hpp"

namespace agent_harness::session {

namespace ev = agent_frame::event;
namespace jr = codec::journal;

namespace {

// The admitted events of the working and recorded transcripts, each once, in walk order
// (working list first), grouped by payload: a message takes the first event of its content that
// no earlier message took. Flat lists and one table, built once per call.
class PayloadIndex {
 public:
  // The first pass skips repeated ids and ids with no admitted event. The second pass maps each
  // payload to its first position and links later positions of the same payload through `next_`;
  // `last` holds each chain's tail, indexed by the first position. Example: payloads A, B, A at
  // positions 0, 1, 2 give table A→0 and B→1, with next_[0]=2.
  explicit PayloadIndex(const Session& s) : table_(0) {
    const auto& view = s.transcript.view_events;
    const auto& recorded = s.transcript.transcript_events;
    {
      agent_harness::CidTable walked(view.size() + recorded.size());
      for (const auto* list : {&view, &recorded})
        for (const Cid& id : *list) {
          if (!walked.emplace(id, 0).second) continue;
          auto it = s.events.find(id);
          if (it == s.events.end()) continue;
          events_.push_back(id);
          payloads_.push_back(it->second.payload.payload);
        }
    }
    // The keys point into payloads_, complete from here on.
    table_ = agent_harness::CidTable(payloads_.size());
    next_.assign(payloads_.size(), kNone);
    std::vector<std::uint32_t> last(payloads_.size(), kNone);
    for (std::uint32_t k = 0; k < payloads_.size(); ++k) {
      const auto [first, inserted] = table_.emplace(payloads_[k], k);
      if (!inserted) next_[last[first]] = k;
      last[first] = k;
    }
    head_.resize(payloads_.size());
    // Only the entries at first positions are read by `take`; each starts at its own position.
    for (std::uint32_t k = 0; k < payloads_.size(); ++k) head_[k] = k;
  }

  // The next untaken event whose payload is `payload`.
  std::optional<Cid> take(const Cid& payload) {
    // Take advances the chain head, so a second message with the same payload gets the next event.
    // Example with A at positions 0 and 2: the first call returns events_[0], the second
    // events_[2], and the third nullopt.
    const std::uint32_t* first = table_.find(payload);
    if (first == nullptr) return std::nullopt;
    std::uint32_t& at = head_[*first];
    if (at == kNone) return std::nullopt;
    const Cid& event = events_[at];
    at = next_[at];
    return event;
  }

 private:
  // Sentinel for the end of a chain, so a position can never equal UINT32_MAX.
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::vector<Cid> events_;
  std::vector<Cid> payloads_;
  agent_harness::CidTable table_;      // payload to the position of its first event
  std::vector<std::uint32_t> next_;    // position to the next position of the same payload
  std::vector<std::uint32_t> head_;    // first position to the next untaken position
};

// The kind, origin, depth and journal record choice for a message that matched no event.
struct NewEvent {
  ev::EventKind kind;
  Origin origin;
  std::uint32_t depth;
  bool intervention;
};

// Cases are tried in order. Derived material wins even over tool results, so an assistant message
// whose tool result text is a known retrieval becomes a depth-1 harness intervention. Any role not
// listed falls through to Operator.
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
  PayloadIndex index(s);
  std::vector<codec::Entry> entries;
  entries.reserve(messages.size());
  std::string bytes;
  for (const ::json::Value& message : messages) {
    // The source id and the span cover the whole compact JSON text of the message.
    bytes.clear();
    ::json::write(bytes, message);
    const auto material = content_codec::as_bytes(bytes);
    const Cid source = content_codec::raw_cid(material);
    const std::string_view role = message_role(message);
    Cid event;
    if (std::optional<Cid> matched = index.take(source)) {
      event = *matched;
    } else {
      // Each tool result text found among the retrieval texts contributes the event ids stored for
      // it; a non-empty set marks the message derived and parents it on them.
      CidSet derived;
      const auto texts = tool_result_texts(message);
      for (std::string_view text : texts)
        if (auto it = s.transcript.retrieval_texts.find(text); it != s.transcript.retrieval_texts.end())
          derived.insert(it->second.begin(), it->second.end());
      const NewEvent kind = classify(role, !texts.empty(), !derived.empty());
      CidSet parents = derived;
      // Parents the message on the previous entry's event, whether that event was matched or new.
      if (!entries.empty()) parents.insert(entries.back().event);
      const auto& reply = s.exchanges.current_reply;
      // Only model and tool messages are also parented on the current reply, when one is set.
      if ((kind.origin == Origin::Model || kind.origin == Origin::Tool) && reply) parents.insert(*reply);
      auto admitted = s.admit_event(kind.origin, kind.kind, material, std::move(parents), {}, kind.depth);
      if (!admitted) return std::unexpected(admitted.error());
      event = *admitted;
      auto appended = kind.intervention ? s.append(jr::Intervention{event}) : s.append(jr::Observation{event});
      if (!appended) return std::unexpected(appended.error());
    }
    entries.push_back(codec::Entry{event, source, std::string(role), ev::Span{0, bytes.size()}});
  }
  // Runs only after every message succeeded. On an earlier error the working sequence is
  // unchanged, but events and records already appended stay.
  s.transcript.view_events.clear();
  for (const codec::Entry& e : entries) s.transcript.view_events.push_back(e.event);
  return entries;
}

}  // namespace agent_harness::session
