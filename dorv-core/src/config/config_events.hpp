// Diagnostic events of configuration resolution (level, target, message, fields): skipped
// drop-in files and probe records. They are not notices and never reach `sys.stderr`; the
// module installs no sink, so by default they go nowhere. Tests install one.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/diagnostics/event_sink.hpp"

namespace dorv_core::config {

struct ConfigEvent {
  std::string_view level;   // "WARN"
  std::string_view target;  // "dorv_core::config::backend", "dorv_core::config::profile", ...
  std::string message;
  std::vector<std::pair<std::string_view, std::string>> fields;
};

using ConfigEventSink = ::diagnostics::Sink<ConfigEvent>;

// Installs `sink` (nullptr removes it); returns the previous one.
inline ConfigEventSink set_config_event_sink(ConfigEventSink sink) {
  return ::diagnostics::install_sink<ConfigEvent>(sink);
}
inline void emit_config_event(const ConfigEvent& event) { ::diagnostics::emit(event); }

}  // namespace dorv_core::config
