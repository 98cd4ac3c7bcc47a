// Request replay: the bytes of a recorded request derived again from its stored projection and
// template, and checked against the commitment the request record holds. A request attributed to
// a composition also needs that composition to be an accepted decision whose records are all
// present, readable and consistent with the submission that produced it. Reads the store only.
#pragma once

#include <string>

#include "agent-harness/src/codec/projection_records.hpp"
#include "agent-harness/src/harness_error.hpp"
#include "agent-harness/src/store/frame_store.hpp"

namespace agent_harness::composition {

HarnessResult<std::string> check_dispatch(const store::FrameStore& store, const codec::RequestRecord& request);

}  // namespace agent_harness::composition
