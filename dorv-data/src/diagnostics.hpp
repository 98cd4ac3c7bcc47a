// Warning events of the data tools. The module installs no sink, so by default they produce no
// output; a sink (tests) sees each event with its level, target, message and one field.
#pragma once

#include <string>
#include <string_view>

#include "platform/diagnostics/event_sink.hpp"

namespace dorv_data {

struct WarningEvent {
  std::string_view target;   // e.g. "dorv_data::store::sqlite"
  std::string_view message;
  std::string_view field;    // field name
  std::string value;         // field value
};

using WarningSink = ::diagnostics::Sink<WarningEvent>;

// Installs `sink` (nullptr removes it); returns the previous one.
inline WarningSink set_warning_sink(WarningSink sink) { return ::diagnostics::install_sink<WarningEvent>(sink); }
inline void warn(const WarningEvent& event) { ::diagnostics::emit(event); }

}  // namespace dorv_data
