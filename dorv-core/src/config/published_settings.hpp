// Settings a successful `Config.resolve()` publishes for code that has no `Config` at hand:
// the owned host suffixes (read by the endpoint-locality check), the initiative settings (each
// resolve replaces them), and the scratch directory, build directory and lifecycle commands
// (set once: the first value offered stays).
#pragma once

#include <optional>
#include <string>

#include "dorv-core/src/config/config.hpp"

namespace dorv_core::config {

void publish_resolved_settings(const Config& config);

// What was published, for readers elsewhere in the process.
std::optional<InitiativeConfig> published_initiative();
std::optional<std::string> published_scratch_dir();
std::optional<std::string> published_build_dir();
std::optional<PhaseCommands> published_lifecycle();

}  // namespace dorv_core::config
