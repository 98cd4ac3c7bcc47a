// platform/diagnostics — where a component's diagnostic events go.
//
// Each kind of event (a component's own struct) has one sink for the process: a plain function
// that sees every event of that kind while it is installed. None is installed at start, so by
// default events go nowhere. Installing and emitting take no lock and are safe from any thread.
#pragma once

#include <atomic>

namespace diagnostics {

template <class Event>
using Sink = void (*)(const Event&);

namespace detail {
template <class Event>
inline std::atomic<Sink<Event>> current_sink{nullptr};
}  // namespace detail

// Installs `sink` for events of kind `Event` (nullptr removes it); returns the previous one.
template <class Event>
Sink<Event> install_sink(Sink<Event> sink) {
  return detail::current_sink<Event>.exchange(sink);
}

// Hands `event` to the sink of its kind, if one is installed.
template <class Event>
void emit(const Event& event) {
  if (Sink<Event> sink = detail::current_sink<Event>.load()) sink(event);
}

}  // namespace diagnostics
