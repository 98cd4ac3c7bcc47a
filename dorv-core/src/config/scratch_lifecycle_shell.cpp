/*
 * Builds, on first call, the record spec of each of three sections: for every key, its reader and
 * whether it may be absent. The section readers are then generated from those specs by macro.
 * Every key here is Optional and maps onto a std::optional member.
 */
#include "dorv-core/src/config/scratch_lifecycle_shell.hpp"

namespace dorv_core::config {

const RecordSpec<ScratchConfig>& ScratchConfig::spec() {
  using S = ScratchConfig;
  static const RecordSpec<S> spec{
      "ScratchConfig",
      {
          field<&S::dir, String>("dir", Presence::Optional),
          field<&S::build_dir, String>("build_dir", Presence::Optional),
      },
      UnknownKeys::Refuse,
  };
  return spec;
}

const RecordSpec<PhaseCommands>& PhaseCommands::spec() {
  using P = PhaseCommands;
  static const RecordSpec<P> spec{
      "PhaseCommands",
      {
          field<&P::setup, String>("setup", Presence::Optional),
          field<&P::format, String>("format", Presence::Optional),
          field<&P::lint, String>("lint", Presence::Optional),
          field<&P::test, String>("test", Presence::Optional),
          field<&P::check, String>("check", Presence::Optional),
          field<&P::clean, String>("clean", Presence::Optional),
      },
      UnknownKeys::Refuse,
  };
  return spec;
}

// Unlike the two specs above, this one passes no unknown-key rule.
const RecordSpec<ShellConfig>& ShellConfig::spec() {
  using S = ShellConfig;
  static const RecordSpec<S> spec{
      "ShellConfig",
      {
          field<&S::windows_cmd, Bool>("windows_cmd", Presence::Optional),
          field<&S::engine, EnumOf<ShellEngine>>("engine", Presence::Optional),
          field<&S::env_passthrough, StringList>("env_passthrough", Presence::Optional),
      },
  };
  return spec;
}

// Each use is given the section's type and the name stem of its declared readers, such as
// shell_config.
DORV_CONFIG_RECORD_READERS(ScratchConfig, scratch_config)
DORV_CONFIG_RECORD_READERS(PhaseCommands, phase_commands)
DORV_CONFIG_RECORD_READERS(ShellConfig, shell_config)

}  // namespace dorv_core::config
