// Records of events the host admitted directly: observations, interventions and retained tool
// output. Each admits its event into the session once its journal position and labels check.
#pragma once

#include "agent-harness/src/codec/journal_records.hpp"
#include "agent-harness/src/harness_error.hpp"

namespace agent_harness::session {

class Session;

HarnessResult<void> verify_record(Session& s, const codec::journal::Observation& r);
HarnessResult<void> verify_record(Session& s, const codec::journal::Intervention& r);
HarnessResult<void> verify_record(Session& s, const codec::journal::ToolOutput& r);

}  // namespace agent_harness::session
