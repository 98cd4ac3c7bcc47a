// Verifier cases of run and resume records.
#include "agent-harness/src/session/run_records.hpp"

#include "agent-harness/src/session/session.hpp"

namespace agent_harness::session {

namespace jr = codec::journal;

// Always refused. The run record is consumed by restore's walk and is not in the nodes it replays.
HarnessResult<void> verify_record(Session&, const jr::Run&) {
  return std::unexpected(HarnessError::integrity("nested run record"));
}

// A resume record must name the current head and the session's authority, and it is refused in a
// hermetic session.
HarnessResult<void> verify_record(Session& s, const jr::Resume& r) {
  if (r.starting != s.head || r.authority != s.config.authority || s.config.hermetic)
    return std::unexpected(HarnessError::access("resume contract mismatch"));
  return {};
}

}  // namespace agent_harness::session
