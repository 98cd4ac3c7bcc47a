/*
 * Keeps a map from method name to Python handler behind a poisonable mutex. Each lookup, listing
 * or change takes the guard and fails with a runtime error once the mutex is poisoned. References
 * displaced by add or clear are dropped only after the guard is released. traverse reports each
 * handler to the garbage collector without taking the lock.
 */
#include "mcp-registry/src/handler_registry.hpp"

#include <utility>

namespace dorv_mcp {

namespace {

// The guard of every registry operation; fails once the mutex is poisoned.
pyffi::Result<void> check(const PoisonMutex::Guard& guard) {
  if (guard.poisoned()) return pyffi::runtime_error("lock poisoned: poisoned lock: another task failed inside");
  return {};
}

}  // namespace

pyffi::Result<void> HandlerRegistry::add(std::string_view method, pyffi::Ref handler) {
  pyffi::Ref replaced;
  {
    PoisonMutex::Guard guard(mutex_);
    if (auto ok = check(guard); !ok) return ok;
    auto [it, inserted] = handlers_.try_emplace(std::string(method));
    // try_emplace makes an empty Ref for a new name; a name already present has its old handler
    // swapped out into `replaced`.
    replaced = std::exchange(it->second, std::move(handler));
  }
  return {};  // `replaced` is released here, outside the mutex: its finaliser may use the registry
}

pyffi::Result<std::optional<pyffi::Ref>> HandlerRegistry::find(std::string_view method) {
  PoisonMutex::Guard guard(mutex_);
  if (auto ok = check(guard); !ok) return pyffi::Unexpected(std::move(ok.error()));
  auto it = handlers_.find(std::string(method));
  if (it == handlers_.end()) return std::optional<pyffi::Ref>();
  return std::optional<pyffi::Ref>(it->second);
}

pyffi::Result<std::vector<std::string>> HandlerRegistry::names() {
  PoisonMutex::Guard guard(mutex_);
  if (auto ok = check(guard); !ok) return pyffi::Unexpected(std::move(ok.error()));
  std::vector<std::string> out;
  out.reserve(handlers_.size());
  for (const auto& entry : handlers_) out.push_back(entry.first);
  return out;
}

pyffi::Result<std::size_t> HandlerRegistry::size() {
  PoisonMutex::Guard guard(mutex_);
  if (auto ok = check(guard); !ok) return pyffi::Unexpected(std::move(ok.error()));
  return handlers_.size();
}

int HandlerRegistry::traverse(visitproc visit, void* arg) {
  // Py_VISIT skips null handlers and returns early with any non-zero result from the visitor.
  for (const auto& entry : handlers_) Py_VISIT(entry.second.get());
  return 0;
}

void HandlerRegistry::clear() {
  std::unordered_map<std::string, pyffi::Ref> dropped;
  {
    PoisonMutex::Guard guard(mutex_);
    // Unlike the other operations, clear does not look at poisoning; the old entries are destroyed
    // when `dropped` leaves scope, after the guard.
    dropped.swap(handlers_);
  }
}

}  // namespace dorv_mcp
