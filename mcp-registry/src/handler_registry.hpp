// A registry of Python handlers by MCP method name (exact, case-sensitive names; one handler per
// name), guarded by a mutex that is held only for the lookup, the insertion or the copy, never
// while Python code runs — so a handler may use the registry that is calling it. A mutex that an
// internal failure unwound through stays poisoned: every later use fails with RuntimeError
// "lock poisoned: poisoned lock: another task failed inside".
//
// Callers hold the interpreter lock (the stored references are Python objects).
#pragma once

#include <Python.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mcp-registry/src/poison_mutex.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_mcp {

class HandlerRegistry {
 public:
  // Stores `handler` under `method`; a handler it replaces is released after the mutex is.
  pyffi::Result<void> add(std::string_view method, pyffi::Ref handler);
  // A new reference to the handler of `method`, or none.
  pyffi::Result<std::optional<pyffi::Ref>> find(std::string_view method);
  // The names of all handlers, in the map's (unspecified) order.
  pyffi::Result<std::vector<std::string>> names();
  pyffi::Result<std::size_t> size();

  // Garbage-collector support: visits every handler; clear drops them all.
  int traverse(visitproc visit, void* arg);
  void clear();

 private:
  PoisonMutex mutex_;
  std::unordered_map<std::string, pyffi::Ref> handlers_;
};

}  // namespace dorv_mcp
