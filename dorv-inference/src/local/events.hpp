// Diagnostic events of the inference clients (level, target, message, fields). The module
// installs no sink, so by default they go nowhere; tests install one.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorv_inference::local {

struct Event {
  std::string_view level;   // "WARN" or "INFO"
  std::string_view target;  // "dorv_core::retry" or "dorv_inference::local"
  std::string_view message;
  std::vector<std::pair<std::string_view, std::string>> fields;
};

using EventSink = void (*)(const Event&);

// Installs `sink` (nullptr removes it); returns the previous one.
EventSink set_event_sink(EventSink sink);
void emit(const Event& event);

}  // namespace dorv_inference::local
