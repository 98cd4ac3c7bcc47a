/*
 * Keeps one process-wide sink in an atomic; set_warning_sink swaps it, and emit_warning drops
 * warnings while none is installed.
 */
#include "dorv-tools/src/patch/warning.hpp"

#include <atomic>

namespace dorv_tools::patch {
namespace {
std::atomic<WarningSink> g_sink{nullptr};
}

WarningSink set_warning_sink(WarningSink sink) { return g_sink.exchange(sink); }

void emit_warning(const Warning& warning) {
  if (WarningSink sink = g_sink.load()) sink(warning);
}

}  // namespace dorv_tools::patch
