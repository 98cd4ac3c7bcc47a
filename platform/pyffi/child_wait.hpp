// Waiting for a child process from a Python call: without the interpreter lock, and stopped by
// Python's signal handlers (a KeyboardInterrupt kills the child, and its group when it leads
// one, reaps it, and stays pending for the caller to raise).
#pragma once

#include "platform/os/child_process.hpp"

namespace pyffi {

// Runs `child` to its end under `limits` (their own `interrupted` is replaced). When the result
// says interrupted, a Python exception is pending.
os::Collected wait_child(os::Child& child, os::CollectLimits limits = {});

// wait_child as a waiter for native code that starts children.
inline os::Waiter python_waiter() {
  return [](os::Child& child, const os::CollectLimits& limits) { return wait_child(child, limits); };
}

}  // namespace pyffi
