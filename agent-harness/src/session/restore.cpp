// Restore of a retained run from its durable head.
#include <set>

#include "agent-harness/src/codec/frame_record_readers.hpp"
#include "agent-harness/src/session/node_decoding.hpp"
#include "agent-harness/src/codec/typed_load.hpp"
#include "agent-harness/src/composition/verify/replay_record.hpp"
#include "agent-harness/src/json/json_text.hpp"
#include "agent-harness/src/session/session.hpp"
#include "agent-harness/src/integrity_errors.hpp"
#include "content-codec/canonical.hpp"

namespace agent_harness::session {

namespace {

namespace jr = codec::journal;

// Every content check in `check_run_root` reports this one text, so a wrong root kind or seq, a
// differing configuration and a malformed nonce look the same to the caller.
HarnessError run_root_uncommitted() {
  return HarnessError::integrity("run root does not commit its configuration and occurrence");
}

// Result of `walk`. The run record's identifier, payload and parent flag are kept apart from
// `nodes`, so restore can check the contract before it replays anything.
struct Chain {
  std::vector<std::pair<Cid, codec::JournalNode>> nodes;  // newest first, run node excluded
  Cid run_id;
  jr::Run run;
  bool run_has_parents = false;
};

// Each node is loaded verified, checked canonical, decoded and re-encoded, and the re-encoding
// must equal the stored bytes exactly. The visited set catches cycles, and its size caps the
// chain, run node included. With max_nodes 3, head, one node and the run pass; a fourth node
// fails.
HarnessResult<Chain> walk(const store::FrameStore& store, const Cid& head, std::uint64_t max_nodes) {
  Chain chain;
  std::set<Cid> visited;
  Cid current = head;
  while (true) {
    if (!visited.insert(current).second || visited.size() > max_nodes)
      return std::unexpected(HarnessError::integrity("cyclic or oversized journal"));
    auto bytes = store.load_record_verified(current);
    if (!bytes) return std::unexpected(codec_error_to_harness_error(bytes.error()));
    if (auto r = content_codec::verify_canonical(*bytes); !r) return std::unexpected(codec_error_to_harness_error(r.error()));
    auto node = decode_journal_record(*bytes);
    if (!node) return std::unexpected(codec_error_to_harness_error(node.error()));
    auto again = codec::encode_journal_node(*node);
    if (!again) return std::unexpected(codec_error_to_harness_error(again.error()));
    if (*again != *bytes) return std::unexpected(codec_error_to_harness_error(StoreError::identity_mismatch(current)));
    // A run payload ends the walk wherever it appears. Its parents are not followed, only
    // recorded, so that restore can refuse a run that has them.
    if (auto* run = std::get_if<jr::Run>(&node->payload)) {
      chain.run_has_parents = !node->parents.empty();
      chain.run_id = current;
      chain.run = std::move(*run);
      return chain;
    }
    // Any non-run node with zero parents or with several parents fails here.
    if (node->parents.size() != 1) return std::unexpected(HarnessError::integrity("session journal is not a chain"));
    Cid parent = *node->parents.begin();
    chain.nodes.emplace_back(current, std::move(*node));
    current = parent;
  }
}

// The run root commits the recorded configuration and a 32-byte invocation nonce.
HarnessResult<void> check_run_root(const store::FrameStore& store, const jr::Run& run) {
  // The root is decoded and its content parsed before kind and seq are checked, so decode, load
  // and JSON errors report their own text.
  auto root = codec::decode_root(store, run.root);
  if (!root) return std::unexpected(root.error());
  auto content = store.get_source(root->content);
  if (!content) return std::unexpected(content.error());
  auto parsed = json::parse_value_bytes(*content);
  if (!parsed) return std::unexpected(integrity_from_json_error(parsed.error()));
  if (root->kind != agent_frame::event::RootKind::HarnessEvent || root->seq != 0)
    return std::unexpected(run_root_uncommitted());
  const ::json::Value* configuration = parsed->find("configuration");
  // The recorded configuration is compared as a JSON value with `config_to_json` of the run's
  // config, so any field difference fails.
  if (configuration == nullptr || *configuration != config_to_json(run.config))
    return std::unexpected(run_root_uncommitted());
  const ::json::Value* nonce = parsed->find("invocation_nonce");
  const ::json::Array* bytes = nonce ? nonce->as_array() : nullptr;
  // Exactly 32 entries, each an unsigned integer no greater than 255. A negative or fractional
  // entry fails the `uint64_t` alternative check.
  if (bytes == nullptr || bytes->size() != 32) return std::unexpected(run_root_uncommitted());
  for (const ::json::Value& b : *bytes) {
    const auto* u = std::get_if<std::uint64_t>(&b.v);
    if (u == nullptr || *u > 255) return std::unexpected(run_root_uncommitted());
  }
  return {};
}

}  // namespace

// The given or default limits only open the store and bound the walk, because the recorded
// configuration is not known until the run node is read. Every contract check runs before the run
// is locked. Records are then replayed oldest first, and head and node_count advance after each
// one, so each record is verified against the state its predecessors left.
HarnessResult<Session> Session::restore(const std::string& directory, const Cid& head, std::string_view authority,
                                        const std::optional<SessionConfig>& given, os::FileSystem& fs) {
  const SessionConfig limits = given ? *given : default_config();
  auto opened = store::FrameStore::open(directory, limits.max_record_bytes, fs);
  if (!opened) return std::unexpected(opened.error());
  store::FrameStore store = std::move(*opened);

  auto chain = walk(store, head, limits.max_history_nodes);
  if (!chain) return std::unexpected(chain.error());
  const jr::Run& run = chain->run;
  if (auto r = admit_config(run.config); !r) return std::unexpected(r.error());
  // Schema 1 gets its own message before the general schema check below.
  if (run.schema == 1)
    return std::unexpected(HarnessError::access(
        "pre-lifecycle schema 1 sessions cannot prove per-call completion; inspect/replay the retained frame or "
        "start a new schema 2 run"));
  if (run.schema != codec::kJournalSchema || chain->run_has_parents || run.config.authority != authority ||
      run.config.hermetic)
    return std::unexpected(HarnessError::access("unsupported schema, authority, or hermetic resume"));
  // Given settings must equal the recorded contract as a whole. Without them, only the recorded
  // config applies.
  if (given && *given != run.config)
    return std::unexpected(HarnessError::access("resume settings differ from the recorded run contract"));
  // `nodes` excludes the run node. With a limit of 10, nine records after the run pass and ten
  // fail.
  if (chain->nodes.size() >= run.config.max_history_nodes)
    return std::unexpected(HarnessError::budget("restoration journal"));
  if (auto r = check_run_root(store, run); !r) return std::unexpected(r.error());

  auto lock = store::lock_run(store, chain->run_id, head);
  if (!lock) return std::unexpected(lock.error());
  Session session = from_parts(std::move(store), std::move(*lock), run.config, chain->run_id, run.root);
  for (auto it = chain->nodes.rbegin(); it != chain->nodes.rend(); ++it) {
    if (auto r = composition::verify::replay_record(session, it->second.payload); !r) return std::unexpected(r.error());
    session.head = it->first;
    session.node_count += 1;
  }
  // The resume record names the durable head and the authority it was restored under.
  if (auto r = session.append(jr::Resume{head, std::string(authority)}); !r) return std::unexpected(r.error());
  // Close what the previous writer left open.
  if (auto r = interrupt_tool_batch(session, kResumedReason); !r) return std::unexpected(r.error());
  return session;
}

}  // namespace agent_harness::session
