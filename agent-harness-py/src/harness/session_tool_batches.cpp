// Tool-batch items of `Session`: the batch opened from a reply, each call's start, return,
// delivery and resolution, the batch's interruption, and named tool output outside any batch.
#include <cstdint>
#include <span>
#include <vector>

#include "agent-harness-py/src/harness/session_class.hpp"
#include "agent-harness/src/session/host_records.hpp"

namespace agent_harness_py::harness {

namespace {

using pyffi::Exclusive;
using pyffi::Ref;
using pyffi::Result;

Result<Ref> retain_tool_output(Exclusive<Session> s, std::string_view name, std::span<const std::uint8_t> bytes) {
  auto event = agent_harness::session::retain_tool_output(*s, name, bytes);
  if (!event) return raise(event.error());
  return pyffi::str(event->to_string());
}

}  // namespace

std::vector<PyMethodDef> tool_batch_items() {
  return {
      pyffi::method<"Session", "retain_tool_output($self, name, bytes)", retain_tool_output>(),
  };
}

}  // namespace agent_harness_py::harness
