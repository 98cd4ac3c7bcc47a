/*
 * Holds one process-wide event sink atomically; emitting loads it and calls it only when one is
 * installed.
 */
#include "dorv-core/src/config/config_events.hpp"

#include <atomic>

namespace dorv_core::config {
namespace {
std::atomic<ConfigEventSink> g_sink{nullptr};
}

// Swaps atomically, so the caller gets back the exact sink it replaced.
ConfigEventSink set_config_event_sink(ConfigEventSink sink) { return g_sink.exchange(sink); }

void emit_config_event(const ConfigEvent& event) {
  if (ConfigEventSink sink = g_sink.load()) sink(event);
}

}  // namespace dorv_core::config
