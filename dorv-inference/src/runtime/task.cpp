/*
 * Wakes and cancels a task's waits through its one timer: notify posts a timer cancel onto the
 * strand, so a pending async_wait ends with an error code, which wait_until reports as Notified,
 * while expiry without error is DeadlineReached; sleep_until simply waits again after each
 * notification.
 */
#include "dorv-inference/src/runtime/task.hpp"

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

namespace dorv_inference::runtime {

void Task::notify() {
  asio::post(strand_, [self = shared_from_this()] { self->timer_.cancel(); });
}

void Task::cancel() {
  cancelled_.store(true, std::memory_order_release);
  notify();
}

asio::awaitable<Wake> Task::wait_until(Clock::time_point deadline) {
  if (cancel_requested()) throw Cancelled{};
  if (Clock::now() >= deadline) co_return Wake::DeadlineReached;
  timer_.expires_at(deadline);
  asio::error_code ec;
  co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  // Checked again after waking, so a cancel, which also notifies, throws Cancelled instead of
  // being reported as an ordinary Notified wake.
  if (cancel_requested()) throw Cancelled{};
  co_return ec ? Wake::Notified : Wake::DeadlineReached;
}

asio::awaitable<void> Task::sleep_until(Clock::time_point deadline) {
  // (A co_await inside a loop condition miscompiles with GCC 12: keep it a statement.)
  while (true) {
    Wake w = co_await wait_until(deadline);
    if (w == Wake::DeadlineReached) break;
  }
}

}  // namespace dorv_inference::runtime
