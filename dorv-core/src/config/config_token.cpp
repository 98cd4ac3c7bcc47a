/*
 * Tokens are built from the process id, wall-clock nanoseconds clamped at zero, and a relaxed
 * atomic counter. The counter's first token gets 1, since the value before the add is increased by
 * one.
 */
#include "dorv-core/src/config/config_token.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include <fmt/format.h>

namespace dorv_core::config {

namespace {
std::atomic<std::uint64_t> token_counter{0};
}  // namespace

std::string make_config_token() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  const std::uint64_t n = token_counter.fetch_add(1, std::memory_order_relaxed) + 1;
  return fmt::format("{}-{}-{}", ::getpid(), nanos < 0 ? 0 : nanos, n);
}

}  // namespace dorv_core::config
