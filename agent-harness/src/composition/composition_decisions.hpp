// Composition decisions. A decision is a pure function of the session, the catalog and the
// submission, so the verifier derives it again instead of trusting it: the submission must
// consume the oldest queued proposal faithfully, and the outcome is Accepted with the new view or
// Refused with its cause. The rules only read the session and the store.
#pragma once

#include <span>
#include <variant>
#include <vector>

#include "agent-harness/src/codec/catalog_records.hpp"
#include "agent-harness/src/codec/projection_records.hpp"
#include "agent-harness/src/codec/proposal_records.hpp"
#include "agent-harness/src/harness_error.hpp"

namespace agent_harness::session {
class Session;
}

namespace agent_harness::composition {

// A submission naming a queued proposal must name the oldest one and repeat it: its actor,
// changes, inverse and catalog, and with a continued catalog the expected heads of both.
HarnessResult<void> check_queued_proposal(const session::Session& session, const codec::Submission& submission,
                                          const codec::Catalog& catalog);

// Accepted with the new view, or Refused with its cause.
using DecisionOutcome = std::variant<codec::Projection, codec::RefusalCause>;

// Derives the decision on `submission` against `catalog`; reading errors are errors, refusals are
// outcomes.
HarnessResult<DecisionOutcome> decide_composition(const session::Session& session, const codec::Catalog& catalog,
                                                  const codec::Submission& submission);

// The entries of `a` whose event is the event of no entry of `b`, in `a`'s order.
std::vector<codec::Entry> entries_not_in(std::span<const codec::Entry> a, std::span<const codec::Entry> b);

}  // namespace agent_harness::composition
