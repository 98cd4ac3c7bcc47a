// Warning events of the coder. The module installs no sink, so by default they produce no output;
// a sink (tests) sees each event with its target, message and fields.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/diagnostics/event_sink.hpp"

namespace dorv_coder {

struct WarningEvent {
  std::string_view target;  // "dorv_coder::prompt"
  std::string_view message;
  std::vector<std::pair<std::string_view, std::uint64_t>> fields;
};

using WarningSink = ::diagnostics::Sink<WarningEvent>;

// Installs `sink` (nullptr removes it); returns the previous one.
inline WarningSink set_warning_sink(WarningSink sink) { return ::diagnostics::install_sink<WarningEvent>(sink); }
inline void warn(const WarningEvent& event) { ::diagnostics::emit(event); }

}  // namespace dorv_coder
