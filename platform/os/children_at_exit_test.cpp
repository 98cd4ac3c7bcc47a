#include "platform/os/children_at_exit.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/child_process.hpp"
#include "platform/os/shell_for_tests.hpp"
#include "platform/os/temp_dir.hpp"

namespace os {
namespace {

using namespace std::chrono_literals;

// Runs `body` in a forked process that then exits (exit handlers run); gives its wait status.
int in_forked_process(const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    std::exit(0);
  }
  int status = -1;
  ::waitpid(pid, &status, 0);
  return status;
}

// Whether `pid` is running: it exists and is no zombie.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  std::istringstream after_name(line.substr(line.rfind(')') + 1));
  std::string state;
  after_name >> state;
  return state != "Z";
}

// Whether `pid` stops running within a few seconds (a killed process takes a moment to end).
bool ends_soon(pid_t pid) {
  for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
    if (!running(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The pids a script wrote to `path` (none while it is missing).
std::vector<pid_t> read_pids(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<pid_t> pids;
  for (pid_t p; in >> p;) pids.push_back(p);
  return pids;
}

// A child started from the destructor of a namespace-scope object: registered before main, so it
// runs at exit after the exit handler that the first start installed. Armed in a forked process,
// where it writes the child's wait status to this descriptor.
int g_late_report = -1;
struct LateStart {
  ~LateStart() {
    if (g_late_report < 0) return;
    auto child = spawn(shell("sleep 3", true));
    const int status = child ? child->run_to_end().wait_status.value_or(-1) : -1;
    [[maybe_unused]] auto n = ::write(g_late_report, &status, sizeof status);
  }
} g_late_start;

TEST(ChildrenAtExit, AWaitedChildAndItsGroupAreKilledWhenTheProcessExits) {
  TempDir dir;
  const auto record = dir.path() / "pids";
  const int status = in_forked_process([&] {
    auto child = spawn(shell("sleep 30 & echo $$ $! > '" + record.string() + "'; wait", true));
    if (!child) std::_Exit(2);
    std::thread([c = std::move(*child)]() mutable { c.run_to_end(); }).detach();
    for (auto until = std::chrono::steady_clock::now() + 10s; read_pids(record).size() < 2;) {
      if (std::chrono::steady_clock::now() >= until) std::_Exit(3);
      std::this_thread::sleep_for(5ms);
    }
  });  // exits while the thread waits
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const auto pids = read_pids(record);
  ASSERT_EQ(pids.size(), 2u);
  for (pid_t pid : pids) {
    EXPECT_TRUE(ends_soon(pid)) << pid;
    ::kill(pid, SIGKILL);
  }
}

TEST(ChildrenAtExit, AChildStartedAfterTheExitHandlerRanIsKilledAtOnce) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const auto started = std::chrono::steady_clock::now();
  const int status = in_forked_process([&] {
    auto first = spawn(shell("true", false));  // installs the exit handler
    if (!first || first->run_to_end().exit_code() != 0) std::_Exit(2);
    g_late_report = report[1];
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::close(report[1]);
  int late = -1;
  ASSERT_EQ(::read(report[0], &late, sizeof late), static_cast<ssize_t>(sizeof late));
  ::close(report[0]);
  EXPECT_TRUE(WIFSIGNALED(late) && WTERMSIG(late) == SIGKILL) << late;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);  // the child would run for 3 s
}

TEST(ChildrenAtExit, AForkedProcessThatExitsLeavesItsParentsChildrenAlone) {
  auto child = spawn(shell("sleep 30", true));
  ASSERT_TRUE(child.has_value());
  const int status = in_forked_process([] {});
  EXPECT_TRUE(WIFEXITED(status));
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(running(child->pid()));
}  // the dropped child is killed and reaped

}  // namespace
}  // namespace os
