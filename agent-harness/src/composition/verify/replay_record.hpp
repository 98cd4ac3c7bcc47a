// The record verifier: decides whether one journal record may stand at the end of a session's
// chain and, when it may, applies its effects to the session. The journal append runs it on every
// new record before the head moves; restore runs it on every stored record after the run record.
// It reads the store but never writes to it, never moves the head and never changes node_count.
#pragma once

#include "agent-harness/src/codec/journal_records.hpp"
#include "agent-harness/src/session/session.hpp"

namespace agent_harness::composition::verify {

HarnessResult<void> replay_record(session::Session& session, const codec::JournalRecord& record);

}  // namespace agent_harness::composition::verify
