/*
 * Implements the queue as a mutex-guarded vector plus an eventfd counter. Pushes and put-backs
 * write to the eventfd only when signalled_ was false, and take reads the counter to zero before
 * it swaps the vector out and clears the flag.
 */
#include "dorv-inference/src/python/completion_queue.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace dorv_inference::python {
pyffi::Result<std::shared_ptr<CompletionQueue>> CompletionQueue::open() {
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) {
    PyErr_SetFromErrno(PyExc_OSError);
    return pyffi::fetch();
  }
  return std::shared_ptr<CompletionQueue>(new CompletionQueue(fd));
}

CompletionQueue::~CompletionQueue() {
  if (ours()) ::close(fd_);  // an inherited copy's descriptor is the parent's too; left open
}

void CompletionQueue::push(std::uint64_t call, Outcome outcome) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;  // `outcome` is destroyed here, after the mutex is let go
    entries_.push_back(Completion{call, std::move(outcome)});
    // Three pushes before a take write once: the first finds signalled_ false and sets it, and the
    // next two find it true.
    wake = !std::exchange(signalled_, true);
  }
  if (wake) signal();
}

void CompletionQueue::put_back(std::vector<Completion> entries) {
  if (entries.empty() || !ours()) return;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;  // `entries` are destroyed after the mutex is let go
    entries_.insert(entries_.begin(), std::make_move_iterator(entries.begin()),
                    std::make_move_iterator(entries.end()));
    wake = !std::exchange(signalled_, true);
  }
  if (wake) signal();
}

void CompletionQueue::signal() {
  std::uint64_t one = 1;
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

std::vector<Completion> CompletionQueue::take() {
  std::uint64_t count;
  // A non-blocking read that finds the counter at zero fails with EAGAIN and is not retried.
  while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
  }
  std::vector<Completion> out;
  std::lock_guard lock(mutex_);
  signalled_ = false;
  out.swap(entries_);
  return out;
}

void CompletionQueue::close() {
  // Declared before the lock, so the dropped entries are destroyed after the mutex is released.
  std::vector<Completion> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(entries_);
}

}  // namespace dorv_inference::python
