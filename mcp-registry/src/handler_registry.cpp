#include "mcp-registry/src/handler_registry.hpp"

#include <exception>
#include <utility>

namespace dorv_mcp {

// Holds the mutex; marks it poisoned when released by an exception unwinding through it.
class HandlerRegistry::Lock {
 public:
  explicit Lock(HandlerRegistry& r) : r_(r), guard_(r.mutex_), exceptions_(std::uncaught_exceptions()) {}
  ~Lock() {
    if (std::uncaught_exceptions() > exceptions_) r_.poisoned_ = true;
  }
  pyffi::Result<void> check() const {
    if (r_.poisoned_) return pyffi::runtime_error("lock poisoned: poisoned lock: another task failed inside");
    return {};
  }

 private:
  HandlerRegistry& r_;
  std::lock_guard<std::mutex> guard_;
  int exceptions_;
};

pyffi::Result<void> HandlerRegistry::add(std::string_view method, pyffi::Ref handler) {
  pyffi::Ref replaced;
  {
    Lock lock(*this);
    if (auto ok = lock.check(); !ok) return ok;
    auto [it, inserted] = handlers_.try_emplace(std::string(method));
    replaced = std::exchange(it->second, std::move(handler));
  }
  return {};  // `replaced` is released here, outside the mutex: its finaliser may use the registry
}

pyffi::Result<std::optional<pyffi::Ref>> HandlerRegistry::find(std::string_view method) {
  Lock lock(*this);
  if (auto ok = lock.check(); !ok) return pyffi::Unexpected(std::move(ok.error()));
  auto it = handlers_.find(std::string(method));
  if (it == handlers_.end()) return std::optional<pyffi::Ref>();
  return std::optional<pyffi::Ref>(it->second);
}

pyffi::Result<std::vector<std::string>> HandlerRegistry::names() {
  Lock lock(*this);
  if (auto ok = lock.check(); !ok) return pyffi::Unexpected(std::move(ok.error()));
  std::vector<std::string> out;
  out.reserve(handlers_.size());
  for (const auto& entry : handlers_) out.push_back(entry.first);
  return out;
}

pyffi::Result<std::size_t> HandlerRegistry::size() {
  Lock lock(*this);
  if (auto ok = lock.check(); !ok) return pyffi::Unexpected(std::move(ok.error()));
  return handlers_.size();
}

int HandlerRegistry::traverse(visitproc visit, void* arg) {
  for (const auto& entry : handlers_) Py_VISIT(entry.second.get());
  return 0;
}

void HandlerRegistry::clear() {
  std::unordered_map<std::string, pyffi::Ref> dropped;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    dropped.swap(handlers_);
  }
}

}  // namespace dorv_mcp
