// One writer per run, and a head that survives crashes.
//
// A run's writer holds an exclusive advisory lock on D/locks/<run> for the life of its session;
// the lock is bound to the process that took it (a forked child neither keeps nor releases it). A
// writer that takes a run removes the temporary files that dead writers left in the store. The head file
// D/heads/<run> holds the head identifier's text and a line feed and only ever changes by durable
// replacement. Sessions without a directory keep only the process check.
#pragma once

#include <optional>
#include <string>

#include "agent-harness/src/store/frame_store.hpp"
#include "platform/os/advisory_lock.hpp"

namespace agent_harness::store {

class WriterLock {
 public:
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;
  WriterLock(WriterLock&& o) noexcept = default;
  WriterLock& operator=(WriterLock&& o) noexcept = default;

  const Cid& run() const { return run_; }
  int pid() const { return pid_; }

 private:
  friend HarnessResult<WriterLock> lock_run(const FrameStore&, const Cid&, const std::optional<Cid>&);
  friend HarnessResult<void> check_writer(const FrameStore&, const WriterLock&, const std::optional<Cid>&);
  WriterLock(std::optional<std::string> dir, Cid run, os::FileLock file, int pid)
      : dir_(std::move(dir)), run_(run), file_(std::move(file)), pid_(pid) {}

  std::optional<std::string> dir_;
  Cid run_;
  os::FileLock file_;  // released when the lock is dropped
  int pid_ = 0;
};

// Takes the run's lock without waiting, then checks the head file against `expected`.
HarnessResult<WriterLock> lock_run(const FrameStore& store, const Cid& run, const std::optional<Cid>& expected);
// Proves this process still writes the run in this store and its head file names `expected`.
HarnessResult<void> check_writer(const FrameStore& store, const WriterLock& lock, const std::optional<Cid>& expected);
// check_writer with `previous`, then durably replaces the head file with `next`.
HarnessResult<void> commit_head(const FrameStore& store, const WriterLock& lock, const std::optional<Cid>& previous,
                                const Cid& next);
// D/heads/<run>.
std::string head_path(const std::string& dir, const Cid& run);

}  // namespace agent_harness::store
