// A mutex that remembers an internal failure: when an exception unwinds through a held guard,
// the mutex is poisoned and every later guard reports it.
#pragma once

#include <exception>
#include <mutex>

namespace dorv_mcp {

class PoisonMutex {
 public:
  class Guard {
   public:
    explicit Guard(PoisonMutex& m) : m_(m), lock_(m.mutex_), exceptions_(std::uncaught_exceptions()) {}
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_) m_.poisoned_ = true;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    // Whether a failure unwound through an earlier guard.
    bool poisoned() const { return m_.poisoned_; }

   private:
    PoisonMutex& m_;
    std::lock_guard<std::mutex> lock_;
    int exceptions_;
  };

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
};

}  // namespace dorv_mcp
