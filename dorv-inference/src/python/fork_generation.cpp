/*
 * A pthread_atfork child handler, registered at static initialization, bumps a counter in each
 * forked child, so a generation saved earlier no longer matches after a fork.
 */
#include "dorv-inference/src/python/fork_generation.hpp"

#include <pthread.h>

#include <atomic>

namespace dorv_inference::python {
namespace {

std::atomic<std::uint64_t> g_generation{0};

void count_fork_in_child() { g_generation.fetch_add(1, std::memory_order_relaxed); }

[[maybe_unused]] const int g_registered = pthread_atfork(nullptr, nullptr, &count_fork_in_child);

}  // namespace

std::uint64_t fork_generation() { return g_generation.load(std::memory_order_relaxed); }

}  // namespace dorv_inference::python
