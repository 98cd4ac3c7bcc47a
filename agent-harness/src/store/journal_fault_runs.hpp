// Runs of the journal under a failing or powerless file system, for the native tests and the
// test hooks (the extension itself never calls these).
//
// A fault run performs one journal operation (creating a run, one append, one restore) in a store
// directory of its own, with exactly one file-system call failing (chosen by kind and position
// among the calls of that kind the operation makes), and reports what the caller may observe
// afterwards: the error, the session's state, the run locks, the head file. A power run writes a
// run and appends until the power goes off at a chosen call, then loses every file and entry not
// yet made durable.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/file_system.hpp"

namespace agent_harness::store::fault_runs {

enum class Operation { Create, Append, Restore };
std::string_view operation_name(Operation op);

// How names are published: by renameat2 with RENAME_NOREPLACE, or, on a file system that refuses
// the flag, by a hard link and the removal of the temporary name.
enum class Publishing { Rename, Link };

// The number of calls of each kind that `op` makes when nothing fails (run in `scratch`).
std::map<os::FileSystem::Call, std::uint64_t> call_counts(Operation op, Publishing publishing,
                                                          const std::string& scratch);

struct FaultOutcome {
  Operation op;
  Publishing publishing;
  os::FileSystem::Call kind;
  std::uint64_t position;
  std::string store;                  // the store directory as the session resolved it
  std::optional<std::string> error;   // the error's display text; none when the operation succeeded
  bool aborted = false;               // the session (append) refuses every later append
  bool locks_free = false;            // once no session lives, every run lock of the store can be taken
  std::optional<std::string> run;     // the run's identifier text, when a head file names one
  std::optional<std::string> head;    // the text the run's head file holds, trimmed
  std::string previous_head;          // append and restore: the head before the operation
  std::string path_of_call;           // the path the failing call concerned
};

// One operation in a fresh store under `dir` (created) with the `position`-th call of `kind`
// failing with `error`.
FaultOutcome run_with_fault(Operation op, Publishing publishing, os::FileSystem::Call kind, std::uint64_t position,
                            const std::string& dir, int error);

// Every fault run of every operation, each call kind and position (for link publishing, the link
// and unlink calls only, which renameat2 publishing does not make): the stores under `dir`.
std::vector<FaultOutcome> all_fault_runs(const std::string& dir, int error);

struct PowerOutcome {
  std::uint64_t cut_at;                // the call before which the power went off
  bool created = false;                // the run's creation returned
  std::vector<std::string> heads;      // the heads that appends returned, the run node first
  std::optional<std::string> run;
  std::optional<std::string> durable_head;  // what the head file holds after the power loss
  std::uint64_t total_calls = 0;       // file-system calls made (with the power off, attempted)
  std::optional<std::string> failure;  // the double could not put the files back
};

// Creates a run in the store `dir` (an existing, durable directory) and makes `appends` appends,
// the power going off before call number `cut_at` (0: never), then loses power.
PowerOutcome run_until_power_loss(const std::string& dir, std::uint64_t appends, std::uint64_t cut_at);

// The same run once, without losing power, and before every call the state a power loss there
// would leave. That state changes only when an fsync succeeds, so each distinct one is copied
// once, into its own directory.
struct PowerCut {
  std::uint64_t call;          // the power goes off just before this call
  os::FileSystem::Call kind;
  std::size_t state;           // the state it leaves: an index into `states`
  std::size_t heads_returned;  // how many heads the creation and the appends had returned by then
};
struct PowerRun {
  std::vector<std::string> heads;   // the heads returned, the run node first
  std::vector<std::string> states;  // store directories, one per distinct durable state
  std::vector<PowerCut> cuts;       // one per call of the run, and one after its last call
  std::optional<std::string> failure;
};
PowerRun power_cut_at_every_call(const std::string& dir, std::uint64_t appends);

// The run and the text of the head file in the store `dir` (one run), if there is one.
std::optional<std::pair<std::string, std::string>> head_file(const std::string& dir);

}  // namespace agent_harness::store::fault_runs
