// Warning events of the ACP worker. The module installs no sink, so by default they produce no
// output; a sink (tests) sees each event with its target, message and one field.
#pragma once

#include <string>
#include <string_view>

namespace dorv_acp_worker {

struct WarningEvent {
  std::string_view target;  // "dorv_acp_worker::diff"
  std::string_view message;
  std::string_view field;
  std::string value;
};

using WarningSink = void (*)(const WarningEvent&);

// Installs `sink` (nullptr removes it); returns the previous one.
WarningSink set_warning_sink(WarningSink sink);
void warn(const WarningEvent& event);

}  // namespace dorv_acp_worker
