#include "platform/os/children_at_exit.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

namespace os {

namespace {

struct Started {
  pid_t pid;
  bool group;
};

// Never destroyed: threads may still start, end or reap children while the process exits.
struct Table {
  std::mutex mutex;
  std::vector<Started> children;
  bool exiting = false;  // the exit handler has run
};

Table& table() {
  static auto* t = new Table();
  return *t;
}

// The table's lock is held.
std::vector<Started>::iterator find(Table& t, pid_t pid) {
  return std::find_if(t.children.begin(), t.children.end(), [&](const Started& c) { return c.pid == pid; });
}

// The table's lock is held and `c` is recorded.
void kill_started(const Started& c) {
  if (c.group) ::kill(-c.pid, SIGKILL);
  ::kill(c.pid, SIGKILL);
}

// Reaps `pid` once it has ended, before `until`; true when it is reaped (by this call, or already
// by someone else: it has no id left to signal either way).
bool reap_before(pid_t pid, std::chrono::steady_clock::time_point until) {
  for (;;) {
    const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return true;
    if (r < 0) continue;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void kill_at_exit() {
  Table& t = table();
  std::lock_guard g(t.mutex);
  t.exiting = true;
  for (const Started& c : t.children) kill_started(c);
  // The process ends after its children: a killed child ends at once unless the kernel holds it
  // in an uninterruptible wait, which the bound caps. What is reaped leaves the table, so a thread
  // still waiting on it signals it no more; its own reap then finds nothing.
  const auto until = std::chrono::steady_clock::now() + kReapBound;
  std::erase_if(t.children, [&](const Started& c) { return reap_before(c.pid, until); });
}

void before_fork() { table().mutex.lock(); }
void parent_after_fork() { table().mutex.unlock(); }
void child_after_fork() {
  // The parent's children: this process neither waits on them nor may signal them. `exiting`
  // stays: a process forked once the handler had run has no handler left to run at its own exit.
  table().children.clear();  // keeps its storage: no allocation
  table().mutex.unlock();
}

std::mutex& installed_mutex() {
  static std::once_flag handlers;
  std::call_once(handlers, [] {
    ::pthread_atfork(&before_fork, &parent_after_fork, &child_after_fork);
    std::atexit(&kill_at_exit);
  });
  return table().mutex;
}

}  // namespace

ChildStart::ChildStart() : hold_(installed_mutex()) {
  // Room for the child before it is started: recording it cannot fail.
  table().children.reserve(table().children.size() + 1);
}

void ChildStart::record(pid_t pid, bool group) {
  Table& t = table();
  t.children.push_back({pid, group});
  if (t.exiting) kill_started(t.children.back());
}

void kill_child(pid_t pid) {
  Table& t = table();
  std::lock_guard g(t.mutex);
  if (auto it = find(t, pid); it != t.children.end()) kill_started(*it);
}

void forget_child(pid_t pid) {
  Table& t = table();
  std::lock_guard g(t.mutex);
  if (auto it = find(t, pid); it != t.children.end()) t.children.erase(it);
}

}  // namespace os
