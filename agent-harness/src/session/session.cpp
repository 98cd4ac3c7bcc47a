// Session state and creation of a run.
#include "agent-harness/src/session/session.hpp"

#include <sys/random.h>

#include <cerrno>
#include <filesystem>

#include "agent-harness/src/record_ids.hpp"
#include "agent-harness/src/integrity_errors.hpp"
#include "agent-harness/src/store/store_identify.hpp"
#include "content-codec/canonical.hpp"
#include "platform/json/json.hpp"
#include "platform/os/error_text.hpp"

namespace agent_harness::session {

namespace {

// Fills 32 bytes from getrandom, looping because a call may return fewer bytes than asked.
std::expected<std::array<std::uint8_t, 32>, HarnessError> draw_nonce() {
  std::array<std::uint8_t, 32> nonce{};
  std::size_t got = 0;
  while (got < nonce.size()) {
    // Flags 0 reads the urandom source and blocks until it is initialized.
    ssize_t n = ::getrandom(nonce.data() + got, nonce.size() - got, 0);
    if (n < 0) {
      // An interrupted call is retried without counting any bytes; any other failure becomes a
      // storage error with the OS error text.
      if (errno == EINTR) continue;
      return std::unexpected(HarnessError::storage(os::error_text(errno)));
    }
    got += static_cast<std::size_t>(n);
  }
  return nonce;
}

}  // namespace

// Wraps the codec's node id for a record with exactly one parent and turns a codec error into an
// integrity error. Nothing is stored.
HarnessResult<Cid> journal_node_cid(const codec::JournalRecord& record, const Cid& parent) {
  auto id = agent_harness::journal_node_cid(codec::JournalNode{record, CidSet{parent}});
  if (!id) return std::unexpected(integrity_from_codec_error(id.error()));
  return *id;
}

// Head starts at the run node itself, and `started` anchors clock().
Session::Session(store::FrameStore s, store::WriterLock w, SessionConfig c, Cid run_id, Cid root)
    : store(std::move(s)),
      writer(std::move(w)),
      config(std::move(c)),
      run(run_id),
      head(run_id),
      active_root(root),
      started(std::chrono::steady_clock::now()) {}

Session Session::from_parts(store::FrameStore store, store::WriterLock writer, SessionConfig config, Cid run,
                            Cid root) {
  return Session(std::move(store), std::move(writer), std::move(config), run, root);
}

// The zero check runs before the store is built because the limit sizes the in-memory store. This
// gives the Budget error here, before admit_config's Access error for a zero record limit can be
// reached.
HarnessResult<Session> Session::open(SessionConfig config) {
  if (config.max_record_bytes == 0)
    return std::unexpected(HarnessError::budget("record bytes limit must be positive"));
  auto store = store::FrameStore::in_memory(config.max_record_bytes);
  return create(std::move(store), std::move(config));
}

// Each step returns its error at once, so a refused contract writes nothing. A later failure can
// leave the stored source, root or run node behind without a head.
HarnessResult<Session> Session::create(store::FrameStore store, SessionConfig config) {
  if (auto r = admit_config(config); !r) return std::unexpected(r.error());
  auto nonce = draw_nonce();
  if (!nonce) return std::unexpected(nonce.error());
  const std::string content = run_root_content(config, *nonce);
  auto content_id = store.put_source(content_codec::as_bytes(content));
  if (!content_id) return std::unexpected(content_id.error());
  agent_frame::event::RootEvent root{agent_frame::event::RootKind::HarnessEvent, *content_id, 0};
  auto root_id = store::store_root(store, root);
  if (!root_id) return std::unexpected(root_id.error());
  // The run node has no parents; it carries the schema, the full contract and the root id.
  codec::JournalNode node{codec::journal::Run{codec::kJournalSchema, config, *root_id}, CidSet{}};
  auto run_id = store::store_journal_node(store, node);
  if (!run_id) return std::unexpected(run_id.error());
  auto lock = store::lock_run(store, *run_id, std::nullopt);
  if (!lock) return std::unexpected(lock.error());
  // The first head is committed under the new lock with no previous head expected.
  if (auto r = store::commit_head(store, *lock, std::nullopt, *run_id); !r) return std::unexpected(r.error());
  return from_parts(std::move(store), std::move(*lock), std::move(config), *run_id, *root_id);
}

void Session::start_turn() {
  // Marks how many tool invocations existed before this turn.
  turn_start = tool_batches.invocation_order.size();
  // The working view restarts as a copy of the full transcript events.
  transcript.view_events = transcript.transcript_events;
  navigation = Navigation{};
  composition.turn_queued = 0;
}

std::optional<std::string> Session::checkpoint_path() const {
  if (!store.directory()) return std::nullopt;
  return store::head_path(*store.directory(), run);
}

Duration Session::clock() const {
  auto now = std::chrono::steady_clock::now();
  // The steady clock should not go backwards; if it does, zero is returned instead of a negative
  // value.
  if (now < started) return Duration{};
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - started).count();
  // Splits nanoseconds into whole seconds and the remainder; for example 1,500,000,000 ns gives
  // {1, 500000000}.
  return Duration{static_cast<std::uint64_t>(ns / 1'000'000'000), static_cast<std::uint32_t>(ns % 1'000'000'000)};
}

}  // namespace agent_harness::session
