// dorv_inference::runtime::Task — one unit of asynchronous work on the runtime: a strand that all
// of the work's steps run on, one timer that every wait of the work uses, and a cancellation
// flag. Work waits only through `wait_until`; anything the work waits for (an HTTP exchange, the
// registry's mutex) calls `notify` after changing its state, and the work re-checks that state
// after each wake-up. A notification that arrives while the work is running is not lost: the work
// checks the state before it waits again, and the notification runs on the same strand.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <memory>

#include "dorv-inference/src/runtime/runtime.hpp"

namespace dorv_inference::runtime {

using Clock = std::chrono::steady_clock;
using Strand = asio::strand<asio::io_context::executor_type>;

enum class Wake { Notified, DeadlineReached, Cancelled };

// Thrown out of a wait when the work has been cancelled; the work's frames unwind and release
// what they hold (an exchange in flight is abandoned by its destructor).
struct Cancelled {};

class Task : public std::enable_shared_from_this<Task> {
 public:
  explicit Task(Runtime& rt) : strand_(asio::make_strand(rt.io())), timer_(strand_) {}

  Strand& strand() { return strand_; }
  // From any thread: wakes the current wait, if any.
  void notify();
  // From any thread: marks the work cancelled and wakes it.
  void cancel();
  bool cancel_requested() const { return cancelled_.load(std::memory_order_acquire); }

  // On the strand: waits until notified, until `deadline`, or until cancelled (which throws
  // Cancelled). A deadline already reached returns at once.
  asio::awaitable<Wake> wait_until(Clock::time_point deadline);
  // On the strand: sleeps until `deadline` or throws Cancelled.
  asio::awaitable<void> sleep_until(Clock::time_point deadline);

 private:
  Strand strand_;
  asio::steady_timer timer_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace dorv_inference::runtime
