// Records of the run itself: the `run` record heads the chain and is never verified again; a
// `resume` record continues a restored run under its recorded contract.
#pragma once

#include "agent-harness/src/codec/journal_records.hpp"
#include "agent-harness/src/harness_error.hpp"

namespace agent_harness::session {

class Session;

HarnessResult<void> verify_record(Session& s, const codec::journal::Run& r);
HarnessResult<void> verify_record(Session& s, const codec::journal::Resume& r);

}  // namespace agent_harness::session
