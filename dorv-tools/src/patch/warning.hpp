// Diagnostic warning events of the patch applier. They go to the sink installed here, and
// nowhere when none is (the Python module installs none).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace dorv_tools::patch {

struct Warning {
  std::string target;   // "dorv_tools::patch"
  std::string message;
  std::vector<std::pair<std::string, std::string>> fields;
};

using WarningSink = void (*)(const Warning&);

// Installs `sink` (null removes it) and returns the one it replaces.
WarningSink set_warning_sink(WarningSink sink);
void emit_warning(const Warning& warning);

}  // namespace dorv_tools::patch
