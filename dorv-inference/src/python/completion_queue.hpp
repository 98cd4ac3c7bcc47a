// dorv_inference::python::CompletionQueue — where the runtime's workers leave finished calls for
// the event loop that awaits them. Nothing here knows about Python: an entry is a call's number
// and a plain native function that the loop's thread runs later, holding the interpreter lock,
// to make the Python value.
//
// Wake-up: a worker appends under the queue's mutex and, when the queue was not already signalled,
// writes to an eventfd that the loop watches. The loop reads the eventfd first and then takes the
// whole queue, so a completion appended meanwhile is either taken now or signals again. Entries
// the loop took but could not deliver (an interrupt left its reader callback) go back to the front
// and signal again, so the loop's next run takes them first.
//
// Closing: once the loop is gone, `close` makes later appends drop their entry at once, on the
// worker (the entry holds nothing of Python). The descriptor lives as long as the queue, which
// workers hold through their completion handlers, so a worker never writes to a reused number.
//
// Fork: a child gets a copy of the queue whose mutex a parent worker may have held at the fork,
// and whose eventfd it shares with the parent. The queue remembers the fork generation it was
// made in; the child leaves such a queue alone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "dorv-inference/src/python/fork_generation.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_inference::python {

// A finished call's outcome: run on the loop's thread with the interpreter lock, it gives the
// Python value or exception. Empty when the work was cancelled.
using Outcome = std::move_only_function<pyffi::Result<pyffi::Ref>()>;

struct Completion {
  std::uint64_t call;
  Outcome outcome;
};

class CompletionQueue {
 public:
  // A queue with a fresh eventfd; an operating-system failure is returned as OSError.
  static pyffi::Result<std::shared_ptr<CompletionQueue>> open();
  ~CompletionQueue();
  CompletionQueue(const CompletionQueue&) = delete;
  CompletionQueue& operator=(const CompletionQueue&) = delete;

  int fd() const { return fd_; }
  // Whether this queue was made in this process (not inherited through a fork).
  bool ours() const { return generation_ == fork_generation(); }

  // Any thread. Dropped at once when the queue is closed.
  void push(std::uint64_t call, Outcome outcome);
  // The loop's thread: everything appended so far, oldest first.
  std::vector<Completion> take();
  // The loop's thread: `entries`, taken earlier and oldest first, go back before anything appended
  // since, and the loop is woken to take them again. Dropped when the queue is closed, or when it
  // was inherited through a fork (its mutex may have been held by a parent worker).
  void put_back(std::vector<Completion> entries);
  // The loop's thread: nothing more is kept.
  void close();

 private:
  CompletionQueue(int fd) : fd_(fd), generation_(fork_generation()) {}
  // Wakes the loop: called once the entries are in, after the mutex is let go.
  void signal();

  const int fd_;
  const std::uint64_t generation_;
  std::mutex mutex_;
  std::vector<Completion> entries_;
  bool signalled_ = false;
  bool closed_ = false;
};

}  // namespace dorv_inference::python
