#include "dorv-core/src/config/tui_config.hpp"

namespace dorv_core::config {

std::string default_keep_alive() { return "5m"; }

const RecordSpec<TuiConfig>& TuiConfig::spec() {
  using T = TuiConfig;
  static const RecordSpec<T> spec{
      "TuiConfig",
      {
          field<&T::prompt, String>("prompt", Absent::Optional),
          field<&T::no_splash, Bool>("no_splash", Absent::Default),
          field<&T::mouse_viewport, Bool>("mouse_viewport", Absent::Default),
          field<&T::edit_mode, EnumOf<EditMode>>("edit_mode", Absent::Default),
          field<&T::prefix_key, String>("prefix_key", Absent::Optional),
          field<&T::gutter, U16>("gutter", Absent::Optional),
          field<&T::footer, EnumOf<AutoOnOff>>("footer", Absent::Default),
          field<&T::color, EnumOf<ColorMode>>("color", Absent::Default),
          field<&T::thinking, EnumOf<ThinkingDisplay>>("thinking", Absent::Default),
          field<&T::tool_output_lines, Usize>("tool_output_lines", Absent::Default),
          field<&T::spill_lines, Usize>("spill_lines", Absent::Default),
          field<&T::time_marker_secs, U64>("time_marker_secs", Absent::Default),
          field<&T::max_tool_rounds, Usize>("max_tool_rounds", Absent::Default),
          field<&T::workflow_grace_rounds, Usize>("workflow_grace_rounds", Absent::Default),
          field<&T::narration_nudge_cap, Usize>("narration_nudge_cap", Absent::Default),
          field<&T::narration_intent_line, Bool>("narration_intent_line", Absent::Default),
          field<&T::permissions, RecordOf<ToolPermissions>>("permissions", Absent::Default),
          field<&T::debug, Bool>("debug", Absent::Optional),
          field<&T::trace, Bool>("trace", Absent::Optional),
          field<&T::build_check_cmd, String>("build_check_cmd", Absent::Optional),
          field<&T::num_ctx, U32>("num_ctx", Absent::Optional),
          field<&T::real_context_discovery, Bool>("real_context_discovery", Absent::Optional),
          field<&T::connect_timeout_secs, U64>("connect_timeout_secs", Absent::Default),
          field<&T::inference_timeout_secs, U64>("inference_timeout_secs", Absent::Default),
          field<&T::keep_alive, String>("keep_alive", Absent::Default),
          field<&T::markdown, EnumOf<AutoOnOff>>("markdown", Absent::Default),
          field<&T::mid_loop_trim_threshold, Usize>("mid_loop_trim_threshold", Absent::Default),
          field<&T::mid_loop_trim_tokens, Usize>("mid_loop_trim_tokens", Absent::Optional),
          field<&T::sanitize_mcp_server_names, Bool>("sanitize_mcp_server_names", Absent::Default),
          field<&T::mcp_allow_insecure_hosts, StringList, Mark::NonEmpty>("mcp_allow_insecure_hosts", Absent::Default),
          field<&T::allow_bang_escape, Bool>("allow_bang_escape", Absent::Default),
          field<&T::allow_shell_commands, Bool>("allow_shell_commands", Absent::Default),
          field<&T::allow_shell_mutations, Bool>("allow_shell_mutations", Absent::Default),
      },
  };
  return spec;
}

DORV_CONFIG_RECORD_READERS(TuiConfig, tui_config)

}  // namespace dorv_core::config
