// The record verifier's cases of the composition records (semantic_pins, composition_catalog,
// composition_page, composition_queued, composition_proposed, composition) and of
// request_intervention records. No session operation appends these records; they reach a session
// in a restored journal, and each is checked against the composition state and then applied.
#pragma once

#include "agent-harness/src/codec/journal_records.hpp"
#include "agent-harness/src/harness_error.hpp"

namespace agent_harness::session {
class Session;
}

namespace agent_harness::composition::verify {

HarnessResult<void> verify_record(session::Session& s, const codec::journal::SemanticPins& r);
HarnessResult<void> verify_record(session::Session& s, const codec::journal::CompositionCatalog& r);
HarnessResult<void> verify_record(session::Session& s, const codec::journal::CompositionPage& r);
HarnessResult<void> verify_record(session::Session& s, const codec::journal::CompositionQueued& r);
HarnessResult<void> verify_record(session::Session& s, const codec::journal::CompositionProposed& r);
HarnessResult<void> verify_record(session::Session& s, const codec::journal::Composition& r);
HarnessResult<void> verify_record(session::Session& s, const codec::journal::RequestIntervention& r);

}  // namespace agent_harness::composition::verify
