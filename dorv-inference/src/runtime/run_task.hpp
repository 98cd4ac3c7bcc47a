// Starting work on the runtime: `spawn` runs a coroutine as a task on its own strand and hands
// its outcome to `done` (on a worker thread). The work is started at once; cancelling the task
// makes its next wait throw Cancelled, and `done` then receives nothing but the cancellation.
#pragma once

#include <asio/co_spawn.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "dorv-inference/src/runtime/task.hpp"

namespace dorv_inference::runtime {

// How a task ended: its value, cancellation, or an internal failure (an escaped exception).
template <class T>
struct Outcome {
  std::variant<T, Cancelled, std::string> v;
};

template <class T, class Work, class Done>
std::shared_ptr<Task> spawn(Work work, Done done) {
  auto task = std::make_shared<Task>(Runtime::get());
  asio::co_spawn(
      task->strand(),
      [task, work = std::move(work)]() mutable -> asio::awaitable<T> { co_return co_await work(*task); },
      [task, done = std::move(done)](std::exception_ptr e, T value) mutable {
        Outcome<T> out{Cancelled{}};
        if (!e) {
          out.v.template emplace<0>(std::move(value));
        } else {
          try {
            std::rethrow_exception(e);
          } catch (const Cancelled&) {
          } catch (const std::exception& ex) {
            out.v = std::string(ex.what());
          } catch (...) {
            out.v = std::string("internal failure in native work");
          }
        }
        done(std::move(out));
      });
  return task;
}

}  // namespace dorv_inference::runtime
