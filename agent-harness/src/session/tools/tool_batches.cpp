#include "agent-harness/src/session/tools/tool_batches.hpp"

#include "agent-harness/src/session/session.hpp"

namespace agent_harness::session::tools {

HarnessResult<void> require_no_open_batch(const Session& session) {
  if (session.aborted) return std::unexpected(HarnessError::storage(kAbortedText));
  // Tool slots are created only by tool_batch records, which this verifier does not accept yet,
  // so no slot can be open.
  return {};
}

bool batch_complete_for(const Session&, const content_codec::Cid&) {
  // No reply has a tool slot yet (see above).
  return false;
}

}  // namespace agent_harness::session::tools
