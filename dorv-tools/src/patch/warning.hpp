// Diagnostic warning events of the patch applier. They go to the sink installed here, and
// nowhere when none is (the Python module installs none).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/diagnostics/event_sink.hpp"

namespace dorv_tools::patch {

struct Warning {
  std::string target;   // "dorv_tools::patch"
  std::string message;
  std::vector<std::pair<std::string, std::string>> fields;
};

using WarningSink = ::diagnostics::Sink<Warning>;

// Installs `sink` (null removes it) and returns the one it replaces.
inline WarningSink set_warning_sink(WarningSink sink) { return ::diagnostics::install_sink<Warning>(sink); }
inline void emit_warning(const Warning& warning) { ::diagnostics::emit(warning); }

}  // namespace dorv_tools::patch
