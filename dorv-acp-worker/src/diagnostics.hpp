// Warning events of the ACP worker. The module installs no sink, so by default they produce no
// output; a sink (tests) sees each event with its target, message and one field.
#pragma once

#include <string>
#include <string_view>

#include "platform/diagnostics/event_sink.hpp"

namespace dorv_acp_worker {

struct WarningEvent {
  std::string_view target;  // "dorv_acp_worker::diff"
  std::string_view message;
  std::string_view field;
  std::string value;
};

using WarningSink = ::diagnostics::Sink<WarningEvent>;

// Installs `sink` (nullptr removes it); returns the previous one.
inline WarningSink set_warning_sink(WarningSink sink) { return ::diagnostics::install_sink<WarningEvent>(sink); }
inline void warn(const WarningEvent& event) { ::diagnostics::emit(event); }

}  // namespace dorv_acp_worker
