/*
 * Holds one global sink atomically; emit calls it only while a sink is installed.
 */
#include "dorv-inference/src/local/events.hpp"

#include <atomic>

namespace dorv_inference::local {
namespace {
std::atomic<EventSink> g_sink{nullptr};
}

EventSink set_event_sink(EventSink sink) { return g_sink.exchange(sink); }

void emit(const Event& event) {
  if (EventSink sink = g_sink.load()) sink(event);
}

}  // namespace dorv_inference::local
