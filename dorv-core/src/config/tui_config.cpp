/*
 * Declares the read spec of the tui section and the default keep_alive text. Each Optional key
 * maps to a std::optional member, and each Default key maps to a plain member with an initializer
 * or a default-constructed value. The narrowed readers bound their fields: gutter as U16 takes at
 * most 65535, so 70000 fails with expected u16, and num_ctx as U32 takes at most 4294967295. Enum
 * keys go through the word tables in words.cpp, and permissions goes through the ToolPermissions
 * spec with its own checks.
 */
#include "dorv-core/src/config/tui_config.hpp"

namespace dorv_core::config {

// The one place the keep_alive default is written; the header's member initializer calls it.
std::string default_keep_alive() { return "5m"; }

// Built once on the first call and shared afterwards. keep_alive is read as String, so in a
// flavour whose kDateTimeIsText is set, a date-time value is taken as its text as well.
const RecordSpec<TuiConfig>& TuiConfig::spec() {
  using T = TuiConfig;
  static const RecordSpec<T> spec{
      "TuiConfig",
      {
          field<&T::prompt, String>("prompt", Presence::Optional),
          field<&T::no_splash, Bool>("no_splash", Presence::Default),
          field<&T::mouse_viewport, Bool>("mouse_viewport", Presence::Default),
          field<&T::edit_mode, EnumOf<EditMode>>("edit_mode", Presence::Default),
          field<&T::prefix_key, String>("prefix_key", Presence::Optional),
          field<&T::gutter, U16>("gutter", Presence::Optional),
          field<&T::footer, EnumOf<AutoOnOff>>("footer", Presence::Default),
          field<&T::color, EnumOf<ColorMode>>("color", Presence::Default),
          field<&T::thinking, EnumOf<ThinkingDisplay>>("thinking", Presence::Default),
          field<&T::tool_output_lines, Usize>("tool_output_lines", Presence::Default),
          field<&T::spill_lines, Usize>("spill_lines", Presence::Default),
          field<&T::time_marker_secs, U64>("time_marker_secs", Presence::Default),
          field<&T::max_tool_rounds, Usize>("max_tool_rounds", Presence::Default),
          field<&T::workflow_grace_rounds, Usize>("workflow_grace_rounds", Presence::Default),
          field<&T::narration_nudge_cap, Usize>("narration_nudge_cap", Presence::Default),
          field<&T::narration_intent_line, Bool>("narration_intent_line", Presence::Default),
          field<&T::permissions, RecordOf<ToolPermissions>>("permissions", Presence::Default),
          field<&T::debug, Bool>("debug", Presence::Optional),
          field<&T::trace, Bool>("trace", Presence::Optional),
          field<&T::build_check_cmd, String>("build_check_cmd", Presence::Optional),
          field<&T::num_ctx, U32>("num_ctx", Presence::Optional),
          field<&T::real_context_discovery, Bool>("real_context_discovery", Presence::Optional),
          field<&T::connect_timeout_secs, U64>("connect_timeout_secs", Presence::Default),
          field<&T::inference_timeout_secs, U64>("inference_timeout_secs", Presence::Default),
          field<&T::keep_alive, String>("keep_alive", Presence::Default),
          field<&T::markdown, EnumOf<AutoOnOff>>("markdown", Presence::Default),
          field<&T::mid_loop_trim_threshold, Usize>("mid_loop_trim_threshold", Presence::Default),
          field<&T::mid_loop_trim_tokens, Usize>("mid_loop_trim_tokens", Presence::Optional),
          field<&T::sanitize_mcp_server_names, Bool>("sanitize_mcp_server_names", Presence::Default),
          field<&T::mcp_allow_insecure_hosts, StringList, Mark::NonEmpty>("mcp_allow_insecure_hosts", Presence::Default),
          field<&T::allow_bang_escape, Bool>("allow_bang_escape", Presence::Default),
          field<&T::allow_shell_commands, Bool>("allow_shell_commands", Presence::Default),
          field<&T::allow_shell_mutations, Bool>("allow_shell_mutations", Presence::Default),
      },
  };
  return spec;
}

// Gives the stem tui_config to the record readers macro, matching the names the header declares.
DORV_CONFIG_RECORD_READERS(TuiConfig, tui_config)

}  // namespace dorv_core::config
