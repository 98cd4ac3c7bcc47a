// The registry's mutex stays poisoned after a failure unwound through it.
#include <gtest/gtest.h>

#include <stdexcept>

#include "mcp-registry/src/poison_mutex.hpp"

namespace dorv_mcp {
namespace {

// Two clean guards in a row leave the flag false; only the guard destroyed while the throw unwinds
// sets it, and the next guard sees it.
TEST(PoisonMutex, PoisonedByAnUnwindingFailureOnly) {
  PoisonMutex m;
  { PoisonMutex::Guard g(m); EXPECT_FALSE(g.poisoned()); }
  { PoisonMutex::Guard g(m); EXPECT_FALSE(g.poisoned()); }
  try {
    PoisonMutex::Guard g(m);
    throw std::runtime_error("internal failure");
  } catch (const std::runtime_error&) {
  }
  PoisonMutex::Guard g(m);
  EXPECT_TRUE(g.poisoned());
}

// The throw is caught inside the guard's scope, so the count of uncaught exceptions is back to its
// starting value when the guard is destroyed.
TEST(PoisonMutex, FailureHandledInsideTheGuardDoesNotPoison) {
  PoisonMutex m;
  {
    PoisonMutex::Guard g(m);
    try {
      throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
    }
  }
  PoisonMutex::Guard g(m);
  EXPECT_FALSE(g.poisoned());
}

}  // namespace
}  // namespace dorv_mcp
