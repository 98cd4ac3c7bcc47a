// The journal append and the host's writer check.
#include "agent-harness/src/composition/verify/replay_record.hpp"
#include "agent-harness/src/session/session.hpp"
#include "agent-harness/src/store/store_identify.hpp"

namespace agent_harness::session {

// Steps run in this order: writer check, history budget, storing the node parented on the current
// head, replay through the verifier (which updates session state), then the head commit. Any
// failure after the first abort check marks the session aborted, so every later append and
// ensure_writer fails with kAbortedText.
HarnessResult<void> Session::append(codec::JournalRecord record) {
  if (aborted) return std::unexpected(HarnessError::storage(kAbortedText));
  auto fail = [this](HarnessError e) {
    aborted = true;
    return std::unexpected(std::move(e));
  };
  if (auto r = store::check_writer(store, writer, head); !r) return fail(r.error());
  // The append is refused once node_count has reached max_history_nodes, so the count never goes
  // past that limit.
  if (node_count >= config.max_history_nodes) return fail(HarnessError::budget("session journal"));
  codec::JournalNode node{std::move(record), CidSet{head}};
  auto id = store::store_journal_node(store, node);
  if (!id) return fail(id.error());
  // Replay runs before commit_head. A record the verifier refuses is therefore stored, but it
  // never becomes the head.
  if (auto r = composition::verify::replay_record(*this, node.payload); !r) return fail(r.error());
  if (auto r = store::commit_head(store, writer, head, *id); !r) return fail(r.error());
  head = *id;
  node_count += 1;
  return {};
}

// Performs the same writer check as append without writing anything. A failure aborts the session.
HarnessResult<void> Session::ensure_writer() {
  if (aborted) return std::unexpected(HarnessError::storage(kAbortedText));
  if (auto r = store::check_writer(store, writer, head); !r) {
    aborted = true;
    return r;
  }
  return {};
}

}  // namespace agent_harness::session
