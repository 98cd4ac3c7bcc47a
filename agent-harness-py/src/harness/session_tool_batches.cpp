// Tool-batch items of `Session`: the batch opened from a reply, each call's start, return,
// delivery and resolution, and the batch's interruption.
#include <vector>

#include "agent-harness-py/src/harness/session_class.hpp"

namespace agent_harness_py::harness {

std::vector<PyMethodDef> tool_batch_items() { return {}; }

}  // namespace agent_harness_py::harness
