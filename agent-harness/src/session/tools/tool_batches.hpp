// Tool batches: the invocation order of every queued tool call. Tool slots are created only by
// `tool_batch` records, which this verifier does not accept yet, so no slot can be open.
#pragma once

#include <vector>

#include "agent-harness/src/harness_error.hpp"
#include "content-codec/cid.hpp"

namespace agent_harness::session {
class Session;
}

namespace agent_harness::session::tools {

struct ToolBatches {
  std::vector<content_codec::Cid> invocation_order;
};

// Refuses while the session is aborted or some tool slot has no completion.
HarnessResult<void> require_no_open_batch(const Session& session);
// Whether some tool slot belongs to `reply` and every such slot has its delivery.
bool batch_complete_for(const Session& session, const content_codec::Cid& reply);

}  // namespace agent_harness::session::tools
