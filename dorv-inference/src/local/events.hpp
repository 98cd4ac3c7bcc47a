// Diagnostic events of the inference clients (level, target, message, fields). The module
// installs no sink, so by default they go nowhere; tests install one.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/diagnostics/event_sink.hpp"

namespace dorv_inference::local {

struct Event {
  std::string_view level;   // "WARN" or "INFO"
  std::string_view target;  // "dorv_core::retry" or "dorv_inference::local"
  std::string_view message;
  std::vector<std::pair<std::string_view, std::string>> fields;
};

using EventSink = ::diagnostics::Sink<Event>;

// Installs `sink` (nullptr removes it); returns the previous one.
inline EventSink set_event_sink(EventSink sink) { return ::diagnostics::install_sink<Event>(sink); }
inline void emit(const Event& event) { ::diagnostics::emit(event); }

}  // namespace dorv_inference::local
