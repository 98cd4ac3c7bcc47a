/*
 * Declares how the permissions record is read: each key with its member, reader and presence. It
 * adds checks for the two decision fields, because the decision words allow more than those fields
 * take.
 */
#include "dorv-core/src/config/tool_permissions.hpp"

namespace dorv_core::config {
namespace {

// Of the eight decision words only allow_once and deny pass; allow_session parses as a decision
// and fails here.
Read<void> check_prompt_default(const ToolPermissions& p) {
  if (p.prompt_default != PermissionDecision::AllowOnce && p.prompt_default != PermissionDecision::Deny)
    return Fail(ReadError("prompt_default must be allow_once or deny"));
  return {};
}

// The other six decisions pass; back and exit fail.
Read<void> check_mcp_net_prompt_default(const ToolPermissions& p) {
  if (p.mcp_net_prompt_default == PermissionDecision::Back || p.mcp_net_prompt_default == PermissionDecision::Exit)
    return Fail(ReadError("mcp_net_prompt_default must name a permission decision, not back or exit"));
  return {};
}

}  // namespace

const RecordSpec<ToolPermissions>& ToolPermissions::spec() {
  using P = ToolPermissions;
  // Built on the first call and shared by every later call.
  static const RecordSpec<P> spec{
      "ToolPermissions",
      {
          field<&P::preset, EnumOf<PermissionPreset>>("preset", Presence::Default),
          field<&P::extra_exec, StringList, Mark::NonEmpty>("extra_exec", Presence::Default),
          field<&P::net, StringList, Mark::NonEmpty>("net", Presence::Default),
          field<&P::prompt, Bool>("prompt", Presence::Default),
          field<&P::prompt_default, EnumOf<PermissionDecision>>("prompt_default", Presence::Optional, {},
                                                                &check_prompt_default),
          field<&P::mcp_net_prompt_default, EnumOf<PermissionDecision>>("mcp_net_prompt_default", Presence::Default, {},
                                                                        &check_mcp_net_prompt_default),
      },
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(ToolPermissions, tool_permissions)

}  // namespace dorv_core::config
