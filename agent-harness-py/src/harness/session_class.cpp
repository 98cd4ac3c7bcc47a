// The `Session` class object: its type and the order in which its methods and getters are installed.
#include "agent-harness-py/src/harness/session_class.hpp"

#include <string_view>

namespace agent_harness_py::harness {

namespace {

// Every item of the class, in the order of its method table; an item that no concern declares
// yet is left out.
constexpr std::string_view kItemOrder[] = {
    "restore",
    "restore_with_config",
    "run_id",
    "checkpoint_path",
    "config",
    "head",
    "ensure_writer",
    "start_turn",
    "account_navigation_elapsed",
    "record_request",
    "record_rendered_request",
    "record_reply",
    "record_verdict",
    "record_failure",
    "record_intervention",
    "re_read",
    "project",
    "record_messages",
    "restored_messages",
    "retain_tool_output",
    "begin_tool_batch",
    "start_tool_call",
    "record_tool_return",
    "record_tool_delivery",
    "record_tool_sources",
    "resolve_tool_call",
    "interrupt_tool_batch",
    "tool_call",
    "record_outcome",
    "record_host_message",
    "record_host_envelope",
    "record_model_message",
    "last_message",
    "catalog",
    "project_selection",
    "record_navigation_request",
    "record_navigation_reply",
    "record_navigation_failure",
    "record_adjudication_request",
    "record_adjudication_reply",
    "record_adjudication_failure",
    "replay",
    "pending_replies",
};

}  // namespace

pyffi::Class<Session>& session_class() {
  static pyffi::Class<Session> cls({
      .name = "builtins.Session",
      .constructor = session_constructor(),
      .items = pyffi::in_order(kItemOrder,
                               {construction_items(), recording_items(), tool_batch_items(), navigation_items()}),
  });
  return cls;
}

}  // namespace agent_harness_py::harness
