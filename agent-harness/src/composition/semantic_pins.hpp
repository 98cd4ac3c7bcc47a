// The two rules every reader of the semantic pin snapshot shares: its identity and its coverage
// of a list of projection entries. Both only read.
#pragma once

#include <optional>
#include <span>

#include "agent-harness/src/codec/projection_records.hpp"
#include "agent-harness/src/harness_error.hpp"

namespace agent_harness::session {
class Session;
}

namespace agent_harness::composition {

// None without a snapshot, else the snapshot's identifier as a stored Pins record.
HarnessResult<std::optional<content_codec::Cid>> pin_snapshot_id(const session::Session& session);
// Every pinned identifier, in kind order, must be the event of some entry: else Proposal
// "context omits a current semantic pin (possibly a stale revision)".
HarnessResult<void> check_semantic_pins(const session::Session& session, std::span<const codec::Entry> entries);

}  // namespace agent_harness::composition
