/*
 * Keeps one process-wide warning sink atomically; warn passes each event to it, or drops the event
 * when none is set.
 */
#include "dorv-acp-worker/src/diagnostics.hpp"

#include <atomic>

namespace dorv_acp_worker {

namespace {
std::atomic<WarningSink> g_sink{nullptr};
}

WarningSink set_warning_sink(WarningSink sink) { return g_sink.exchange(sink); }

void warn(const WarningEvent& event) {
  if (WarningSink sink = g_sink.load()) sink(event);
}

}  // namespace dorv_acp_worker
