// Diagnostic events of configuration resolution (level, target, message, fields): skipped
// drop-in files and probe records. They are not notices and never reach `sys.stderr`; the
// module installs no sink, so by default they go nowhere. Tests install one.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorv_core::config {

struct ConfigEvent {
  std::string_view level;   // "WARN"
  std::string_view target;  // "dorv_core::config::backend", "dorv_core::config::profile", ...
  std::string message;
  std::vector<std::pair<std::string_view, std::string>> fields;
};

using ConfigEventSink = void (*)(const ConfigEvent&);

// Installs `sink` (nullptr removes it); returns the previous one.
ConfigEventSink set_config_event_sink(ConfigEventSink sink);
void emit_config_event(const ConfigEvent& event);

}  // namespace dorv_core::config
