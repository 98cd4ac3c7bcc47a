// The session kernel: the durable journal of one agent run.
//
// A Session owns its store, its run's writer lock and every index its journal's records built.
// The journal only grows through `append`, which stores the node once, runs the record verifier
// (the only code that changes the indexes) and makes the new head durable before adopting it.
// Any failure inside an append leaves the session aborted for the rest of its life.
//
// The recording operations live beside the state they change (requests.hpp, exchanges.hpp,
// projection.hpp): each checks its own preconditions first, so a refusal leaves the session as
// it was, then admits its events and appends its records.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent-frame/src/event/admission.hpp"
#include "agent-frame/src/event/records.hpp"
#include "agent-harness/src/codec/journal_records.hpp"
#include "agent-harness/src/composition/composition_state.hpp"
#include "agent-harness/src/harness_error.hpp"
#include "agent-harness/src/session/event_map.hpp"
#include "agent-harness/src/session/exchanges.hpp"
#include "agent-harness/src/session/host_records.hpp"
#include "agent-harness/src/session/navigation.hpp"
#include "agent-harness/src/session/packets.hpp"
#include "agent-harness/src/session/requests.hpp"
#include "agent-harness/src/session/run_records.hpp"
#include "agent-harness/src/session/session_config.hpp"
#include "agent-harness/src/session/tools/tool_batches.hpp"
#include "agent-harness/src/session/tools/tool_lifecycle.hpp"
#include "agent-harness/src/session/transcript.hpp"
#include "agent-harness/src/store/frame_store.hpp"
#include "agent-harness/src/store/writer_lock.hpp"

namespace agent_harness::session {

using agent_frame::event::EventNode;
using agent_frame::event::Origin;
using content_codec::Cid;
using content_codec::CidSet;

inline constexpr const char* kAbortedText =
    "session aborted after a failed journal append; restore a verified checkpoint";

class Session {
 public:
  // A new run kept in memory; Budget "record bytes limit must be positive" for a zero limit.
  static HarnessResult<Session> open(SessionConfig config);
  // A new run in `store`: admission, nonce, run root, run node, writer lock, first durable head.
  static HarnessResult<Session> create(store::FrameStore store, SessionConfig config);
  // The state right after the run node; restore replays the later records into it.
  static Session from_parts(store::FrameStore store, store::WriterLock writer, SessionConfig config, Cid run,
                            Cid root);
  // Reopens a retained run from its durable head: walks and proves the chain, checks the run
  // contract and root, takes the writer lock, replays every record through the verifier and
  // appends a resume record. With `given`, it bounds the walk and must equal the recorded contract.
  // Every file operation goes through `fs`.
  static HarnessResult<Session> restore(const std::string& directory, const Cid& head, std::string_view authority,
                                        const std::optional<SessionConfig>& given,
                                        os::FileSystem& fs = os::real_file_system());

  Session(Session&&) = default;
  Session& operator=(Session&&) = default;

  // Appends one record as the successor of `head` (see the header comment).
  HarnessResult<void> append(codec::JournalRecord record);
  // Proves, before a host effect, that the next append would pass its writer check.
  HarnessResult<void> ensure_writer();
  // Per-turn reset of the navigation budgets and of the working transcript.
  void start_turn();
  // D/heads/<run>, or nothing for an in-memory session.
  std::optional<std::string> checkpoint_path() const;
  // Time since the session was built (monotonic; never negative).
  Duration clock() const;

  // Stores the payload, decides the root and admits a frame event at the current journal
  // position; changes no session field.
  HarnessResult<Cid> admit_event(Origin origin, const agent_frame::event::EventKind& kind,
                                 content_codec::ByteView payload, CidSet parents, CidSet sources,
                                 std::uint32_t depth);
  // Reads a named event back and proves it could be admitted at exactly this journal position.
  HarnessResult<EventNode> check_event_position(const Cid& event) const;

  // -------- state: the verifier's memory (see the record verifier), grouped by the records
  // that change it; each group's header names its records.
  store::FrameStore store;
  store::WriterLock writer;
  SessionConfig config;
  Cid run;
  Cid head;
  Cid active_root;
  std::uint64_t node_count = 1;
  bool aborted = false;
  std::chrono::steady_clock::time_point started;
  std::optional<std::size_t> turn_start;
  // Every event an applied record carried; the admission resolver reads it.
  EventMap events;
  // The journal node of the latest record that moved the conversation's context.
  std::optional<Cid> context_revision;

  Requests requests;
  Exchanges exchanges;
  Transcript transcript;
  Packets packets;
  tools::ToolBatches tool_batches;
  Navigation navigation;
  composition::CompositionState composition;

 private:
  Session(store::FrameStore s, store::WriterLock w, SessionConfig c, Cid run_id, Cid root);
};

// The checks of a run contract, in order: authority context identity, nonempty authority and
// budgets, hermetic input contract.
HarnessResult<void> admit_config(const SessionConfig& config);

// The compact JSON of the run root content: {"configuration":{...},"invocation_nonce":[...]}.
std::string run_root_content(const SessionConfig& config, const std::array<std::uint8_t, 32>& nonce);

// The JSON form of a configuration that a run root commits (fourteen members).
::json::Value config_to_json(const SessionConfig& config);

// Identifier of the journal node {payload: record, parents: {parent}} without storing it.
HarnessResult<Cid> journal_node_cid(const codec::JournalRecord& record, const Cid& parent);

// Resolves a parent identifier to its admitted event, or to nullptr.
agent_frame::event::Resolver admitted_resolver(const EventMap& events);

// Reads a unit record back, re-derives it from its source material and checks it is unchanged.
HarnessResult<agent_frame::event::Derivation> verify_unit_record(const store::FrameStore& store, const Cid& unit);

}  // namespace agent_harness::session
