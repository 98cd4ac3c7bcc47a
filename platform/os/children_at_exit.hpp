// The children this process has started and not yet reaped, killed with their process groups and
// reaped when the process exits.
//
// A thread may still be waiting on a child when the process ends (a daemon thread of an
// interpreter that exits at once): its wait never comes to the kill. An exit handler, installed
// on the first start and never at load, kills every recorded child with its group and reaps it,
// and a child started after the handler ran is killed at once. Guarantees:
//  * a child is recorded in the same hold of the table's lock that starts it, so the handler sees
//    every started child (there is no moment in which a child runs unrecorded);
//  * a child is signalled only under the table's lock and while it is recorded, and it leaves the
//    table only once it has ended and before it is reaped (by its waiter, or by the handler, which
//    drops what it reaps): a recorded child holds its id and its group's id, even as a zombie, so
//    no signal reaches an id that may have been given to another process;
//  * the handler waits only for the kernel to end the children it killed, and at most kReapBound
//    in all; it takes only the table's lock, which is held for nothing but a start, a record, a
//    signal, a removal or the handler itself (never while waiting for the interpreter lock, never
//    by a thread that can be parked);
//  * a process made by fork() starts with an empty table: its parent's children are not its own,
//    and it signals none of them.
// Not covered: a process that ends without running exit handlers (_exit, os._exit, a fatal signal).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>

namespace os {

// How long the exit handler waits, in all, for the children it killed to end before it reaps them.
inline constexpr std::chrono::milliseconds kReapBound{1000};

// Holds the table's lock while one child is started.
class ChildStart {
 public:
  ChildStart();
  ChildStart(const ChildStart&) = delete;
  ChildStart& operator=(const ChildStart&) = delete;

  // Records the started child (`group`: it leads its own process group). When the exit handler
  // has already run, the child and its group are killed at once; it stays recorded until reaped.
  void record(pid_t pid, bool group);

 private:
  std::lock_guard<std::mutex> hold_;
};

// Kills the recorded child `pid` with SIGKILL, with its group when it leads one; nothing when it
// is not recorded (the exit handler reaped it, or it is a child of the parent of this forked
// process).
void kill_child(pid_t pid);

// Drops `pid` from the table; called once the child has ended and before it is reaped.
void forget_child(pid_t pid);

}  // namespace os
