// dorv_inference::runtime — the one asynchronous runtime of the process.
//
// One Asio io_context served by one worker thread per processor, created on first use (never at
// import) and kept for the life of the process. Workers block every signal, so signals reach the
// interpreter's thread. A forked child starts with no runtime and creates a fresh one on its first
// use; the parent's runtime is left behind untouched (its threads do not exist in the child).
// At process exit the workers are stopped and joined before the libraries' own exit handlers run.
#pragma once

#include <asio/io_context.hpp>

#include <cstdint>

namespace dorv_inference::runtime {

class Runtime {
 public:
  // The process's runtime, created on the first call (and again in a forked child).
  static Runtime& get();
  // Whether a runtime exists in this process (no creation).
  static bool exists();

  asio::io_context& io() { return io_; }
  // Changes whenever a forked child has dropped its parent's runtime; objects bound to a runtime
  // compare it to know whether theirs is still the live one.
  std::uint64_t generation() const { return generation_; }
  std::size_t threads() const { return threads_; }

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

 private:
  Runtime(std::uint64_t generation);
  void stop_and_join();
  friend void stop_at_exit();

  asio::io_context io_;
  std::uint64_t generation_;
  std::size_t threads_ = 0;
  struct Workers;
  Workers* workers_;
};

}  // namespace dorv_inference::runtime
