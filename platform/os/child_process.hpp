// Child processes: started with posix_spawn, drained with poll, waited on through a process
// descriptor.
//
// Guarantees:
//  * the child gets exactly the given environment and working directory; its standard input is
//    /dev/null, its standard output and standard error are two pipes, and no other descriptor
//    survives into it (descriptors 3 and above are closed there, whatever the parent leaked);
//  * its signal mask is empty and SIGPIPE and SIGXFSZ are at their default (Python ignores both,
//    and an ignored disposition would otherwise be inherited through exec);
//  * both pipes are read in one poll loop while the child runs, so a child filling either pipe
//    never blocks on it; each stream keeps at most `cap` bytes, the rest is read and dropped;
//  * a child in its own process group has that group signalled while its leader is still
//    unreaped (a zombie holds its id, so the signal can never reach a reused id), then reaped;
//  * a Child that is dropped without having been run to its end is killed and reaped;
//  * a child still unreaped when this process exits (exit handlers run) is killed then, with its
//    group, and reaped, whatever thread was waiting on it (children_at_exit.hpp).
// Nothing here knows about Python: callers that must stay interruptible pass `interrupted`.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os/unique_fd.hpp"

namespace os {

struct SpawnSpec {
  // The program: a path, or (with `search_path`) a bare name looked up along this process's PATH.
  std::string program;
  std::vector<std::string> args;  // the arguments after the program name
  std::string cwd;                // the child's working directory; empty keeps the parent's
  std::vector<std::string> env;   // "NAME=value" entries: the child's whole environment
  bool search_path = false;
  bool own_process_group = false;  // the child leads a new process group
  // Standard input from a socket the parent writes CollectLimits::input into (and then closes),
  // instead of /dev/null. A socket, so that a child that stops reading gives the writer an
  // error (EPIPE) and never a SIGPIPE.
  bool input_pipe = false;
};

using Clock = std::chrono::steady_clock;

struct CollectLimits {
  std::size_t cap = std::numeric_limits<std::size_t>::max();  // bytes kept per stream
  // When the child is still running at this time, it (and its group) is killed.
  std::optional<Clock::time_point> deadline;
  // After the child has ended: how long the pipes are still drained (a descendant may hold them);
  // absent drains to end of file.
  std::optional<Clock::duration> grace;
  // Asked between waits (at least every `check_every`, and at once after a signal interrupted a
  // wait); true kills the child and ends the run.
  std::function<bool()> interrupted;
  Clock::duration check_every = std::chrono::milliseconds(100);
  // Written to the child's standard input while its output is drained (SpawnSpec::input_pipe).
  std::string_view input;
};

struct Collected {
  std::string out;
  std::string err;
  std::optional<int> wait_status;  // the raw status from waitpid, when the child was reaped
  bool timed_out = false;
  bool interrupted = false;
  int input_error = 0;  // the error number of a failed write of the input (EPIPE: the child stopped reading)
  // The exit code when the child exited by itself (not killed here, not ended by a signal).
  std::optional<int> exit_code() const;
};

class Child;

// How a started child is waited for: a caller that must stay responsive (the Python layer waits
// without the interpreter lock and stops on KeyboardInterrupt) passes its own; empty means
// Child::run_to_end on the calling thread.
using Waiter = std::function<Collected(Child&, const CollectLimits&)>;

class Child {
 public:
  Child(Child&& o) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // Drains both pipes and waits for the child under `limits`; runs once.
  Collected run_to_end(const CollectLimits& limits = {});
  // Runs to the end through `wait`, or run_to_end when it is empty.
  Collected run_to_end(const CollectLimits& limits, const Waiter& wait) {
    return wait ? wait(*this, limits) : run_to_end(limits);
  }

 private:
  friend std::expected<Child, int> spawn(const SpawnSpec& spec);
  Child(pid_t pid, bool group, UniqueFd in, UniqueFd out, UniqueFd err);
  void kill_all();
  // Whether the child has ended, without reaping it; a failing query (someone else reaped it)
  // counts as its end.
  bool has_ended() const;
  std::optional<int> reap();

  pid_t pid_ = -1;
  bool group_ = false;
  bool reaped_ = false;
  UniqueFd pidfd_;
  UniqueFd in_;
  UniqueFd out_;
  UniqueFd err_;
};

// Starts the child, or gives the error number of whatever failed (a missing program or working
// directory: ENOENT).
std::expected<Child, int> spawn(const SpawnSpec& spec);

// This process's environment as "NAME=value" entries, in order.
std::vector<std::string> current_environment();

}  // namespace os
