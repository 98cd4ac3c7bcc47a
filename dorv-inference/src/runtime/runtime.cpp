#include "dorv-inference/src/runtime/runtime.hpp"

#include "dorv-inference/src/http/curl_api.hpp"

#include <pthread.h>
#include <signal.h>

#include <asio/executor_work_guard.hpp>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace dorv_inference::runtime {

struct Runtime::Workers {
  asio::executor_work_guard<asio::io_context::executor_type> guard;
  std::vector<std::thread> threads;
};

namespace {

std::mutex g_mutex;
Runtime* g_runtime = nullptr;  // never deleted: tasks may outlive any orderly shutdown
std::uint64_t g_generation = 0;
bool g_stopped = false;

void forget_in_child() {
  // The child has none of the parent's workers; the parent's runtime stays allocated but unused.
  // The mutex may have been held by another thread at the fork: start from a fresh one.
  new (&g_mutex) std::mutex();
  g_runtime = nullptr;
  ++g_generation;
  g_stopped = false;
}

}  // namespace

void stop_at_exit() {
  Runtime* rt = nullptr;
  {
    std::lock_guard lock(g_mutex);
    rt = g_runtime;
    g_stopped = true;
  }
  if (rt != nullptr) rt->stop_and_join();
}

Runtime::Runtime(std::uint64_t generation) : generation_(generation), workers_(new Workers{asio::make_work_guard(io_), {}}) {
  std::size_t n = std::thread::hardware_concurrency();
  if (n == 0) n = 1;
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  for (std::size_t i = 0; i < n; ++i) workers_->threads.emplace_back([this] { io_.run(); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  threads_ = n;
}

void Runtime::stop_and_join() {
  io_.stop();
  for (std::thread& t : workers_->threads)
    if (t.joinable()) t.join();
}

bool Runtime::exists() {
  std::lock_guard lock(g_mutex);
  return g_runtime != nullptr;
}

Runtime& Runtime::get() {
  std::lock_guard lock(g_mutex);
  if (g_runtime == nullptr) {
    static std::once_flag once;
    std::call_once(once, [] {
      // The HTTP library initialises its TLS library once; registering our exit handler after it
      // makes ours run first, so workers are gone before TLS state is torn down.
      http::curl_api();
      pthread_atfork(nullptr, nullptr, &forget_in_child);
      std::atexit(&stop_at_exit);
    });
    g_runtime = new Runtime(g_generation);
  }
  return *g_runtime;
}

}  // namespace dorv_inference::runtime
