/*
 * Keeps one process-wide warning sink in an atomic, so it can be swapped and read from any thread.
 */
#include "dorv-coder/src/prompt/diagnostics.hpp"

#include <atomic>

namespace dorv_coder {

namespace {
std::atomic<WarningSink> g_sink{nullptr};
}

WarningSink set_warning_sink(WarningSink sink) { return g_sink.exchange(sink); }

void warn(const WarningEvent& event) {
  if (WarningSink sink = g_sink.load()) sink(event);
}

}  // namespace dorv_coder
