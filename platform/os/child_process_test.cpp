/*
 * Tests for spawn and Child::run_to_end. Each test builds a SpawnSpec, often through shell(), and
 * runs it either through run() or by calling spawn and run_to_end directly. It then checks the
 * Collected result and, through /proc, what the child saw or whether processes are gone. Tests
 * that change the parent's signal state or open extra descriptors undo those changes right after
 * the run.
 */
#include "platform/os/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>
#include <sstream>
#include <string>

#include "platform/os/error_text.hpp"
#include "platform/os/shell_for_tests.hpp"
#include "platform/os/temp_dir.hpp"

namespace os {
namespace {

using namespace std::chrono_literals;

// A failed spawn records a test failure with the error text and gives an empty Collected, so the
// caller's checks fail on empty fields instead of dereferencing a missing child.
Collected run(const SpawnSpec& spec, const CollectLimits& limits = {}) {
  auto child = spawn(spec);
  EXPECT_TRUE(child.has_value()) << (child ? "" : error_text(child.error()));
  if (!child) return {};
  return child->run_to_end(limits);
}

// The signal set of a "SigXxx:" line of /proc/self/status as printed by the child.
std::uint64_t status_mask(const std::string& status, const std::string& key) {
  std::istringstream in(status);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1), nullptr, 16);
  ADD_FAILURE() << "no " << key << " line";
  // All bits set, so any mask check on a missing line fails as well.
  return ~0ull;
}

// Signal 0 only tests that the id exists; a zombie still counts as alive.
bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0; }

TEST(ChildProcess, ChildSeesExactlyTheGivenEnvironmentAndDirectory) {
  TempDir dir;
  SpawnSpec s;
  s.program = "/usr/bin/env";
  s.env = {"ONLY=1", "SECOND=two words"};
  s.cwd = dir.path().string();
  auto c = run(s);
  EXPECT_EQ(c.out, "ONLY=1\nSECOND=two words\n");
  EXPECT_EQ(c.exit_code(), 0);

  s.program = "/bin/pwd";
  s.args = {"-P"};
  c = run(s);
  // canonical() is needed because pwd -P prints the physical path, with symlinks resolved.
  EXPECT_EQ(c.out, std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(ChildProcess, SignalsAtDefaultAndUnblockedInTheChild) {
  // The parent ignores SIGPIPE (as Python does) and blocks SIGUSR1; the child must see neither.
  struct sigaction ignore {}, old_pipe {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old_pipe);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);

  SpawnSpec s;
  s.program = "/bin/cat";
  s.args = {"/proc/self/status"};
  auto c = run(s);

  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  // Bit n-1 of the mask stands for signal n, so SIGPIPE (13) is bit 12.
  EXPECT_EQ(status_mask(c.out, "SigIgn") & (1ull << (SIGPIPE - 1)), 0u);
  EXPECT_EQ(status_mask(c.out, "SigBlk"), 0u);
}

TEST(ChildProcess, OnlyTheStandardDescriptorsReachTheChild) {
  // A descriptor the parent leaked without close-on-exec.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  // The leaked descriptor is moved to 57 so that the child's listing would show it if it survived.
  ASSERT_EQ(::dup2(leaked, 57), 57);
  SpawnSpec s;
  s.program = "/bin/ls";
  s.args = {"-l", "/proc/self/fd"};
  auto c = run(s);
  ::close(57);
  ::close(leaked);
  // ls itself holds one more: the listing it reads.
  std::istringstream in(c.out);
  std::string line;
  std::vector<std::string> open_fds;
  while (std::getline(in, line)) {
    auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    // The descriptor number is the token between the last space before " -> " and the arrow: "...
    // 3 -> /proc/99/fd" gives "3".
    auto fd = line.substr(line.rfind(' ', arrow - 1) + 1, arrow - line.rfind(' ', arrow - 1) - 1);
    // Links into /proc/ other than 0 to 2 are the directory ls opened for its own listing, and are
    // skipped.
    if (line.find("/proc/") != std::string::npos && fd != "0" && fd != "1" && fd != "2") continue;
    open_fds.push_back(fd);
  }
  EXPECT_EQ(open_fds, (std::vector<std::string>{"0", "1", "2"})) << c.out;
  // Standard input is /dev/null, while standard output and standard error are pipes.
  EXPECT_NE(c.out.find("0 -> /dev/null"), std::string::npos) << c.out;
}

TEST(ChildProcess, BothStreamsAtOnceWithoutDeadlock) {
  // Standard error is filled first and both run together: reading one stream to its end before
  // the other would block forever.
  auto c = run(shell("head -c 10000000 /dev/zero >&2 & head -c 10000000 /dev/zero; wait"));
  EXPECT_EQ(c.out.size(), 10'000'000u);
  EXPECT_EQ(c.err.size(), 10'000'000u);
  EXPECT_EQ(c.exit_code(), 0);
}

TEST(ChildProcess, StandardInputIsEmpty) {
  // wc -c reads to end of file; /dev/null ends at once, so it prints 0.
  auto c = run(shell("wc -c"));
  EXPECT_EQ(c.out, "0\n");
}

TEST(ChildProcess, StartFailuresAreErrorNumbers) {
  SpawnSpec missing;
  missing.program = "/nonexistent/program";
  auto r = spawn(missing);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(error_text(r.error()), "No such file or directory (os error 2)");

  SpawnSpec no_dir = shell("true");
  no_dir.cwd = "/nonexistent/dir";
  auto r2 = spawn(no_dir);
  ASSERT_FALSE(r2.has_value());
  EXPECT_EQ(r2.error(), ENOENT);

  SpawnSpec by_name;
  by_name.program = "nosuch-program-anywhere";
  by_name.search_path = true;
  auto r3 = spawn(by_name);
  ASSERT_FALSE(r3.has_value());
  EXPECT_EQ(r3.error(), ENOENT);
}

TEST(ChildProcess, ExitCodesAndSignals) {
  EXPECT_EQ(run(shell("exit 3")).exit_code(), 3);
  // The shell signals itself, so wait_status shows a signal and exit_code is empty; with no
  // deadline set, timed_out stays false.
  auto killed = run(shell("kill -TERM $$"));
  ASSERT_TRUE(killed.wait_status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*killed.wait_status));
  EXPECT_EQ(killed.exit_code(), std::nullopt);
  EXPECT_FALSE(killed.timed_out);
}

TEST(ChildProcess, DeadlineKillsTheWholeGroup) {
  TempDir dir;
  auto pidfile = (dir.path() / "bg").string();
  CollectLimits limits;
  limits.deadline = Clock::now() + 200ms;
  auto start = Clock::now();
  // The background sleep writes its pid to the file, and "started" is printed before the 200 ms
  // deadline kills the group.
  auto c = run(shell("sleep 30 & echo $! > " + pidfile + "; echo started; sleep 30", true), limits);
  EXPECT_LT(Clock::now() - start, 15s);  // the group would run for 30 s
  EXPECT_TRUE(c.timed_out);
  EXPECT_EQ(c.exit_code(), std::nullopt);
  EXPECT_EQ(c.out, "started\n");
  std::ifstream in(pidfile);
  pid_t bg = 0;
  in >> bg;
  ASSERT_GT(bg, 0);
  // The background sleep was in the group; it is gone (a zombie only until init reaps it).
  for (int i = 0; i < 100 && process_alive(bg); ++i) {
    std::ifstream stat("/proc/" + std::to_string(bg) + "/stat");
    std::string s;
    std::getline(stat, s);
    if (s.find(") Z ") != std::string::npos) break;
    std::this_thread::sleep_for(10ms);
  }
  std::ifstream stat("/proc/" + std::to_string(bg) + "/stat");
  std::string s;
  std::getline(stat, s);
  // An empty line means the stat file no longer exists, so the process was reaped.
  EXPECT_TRUE(s.empty() || s.find(") Z ") != std::string::npos) << s;
}

TEST(ChildProcess, GroupSignalledAfterTheLeaderEndsReleasesThePipes) {
  // A background child keeps standard output open; the group signal ends it, so collection
  // returns at once instead of waiting for it.
  auto start = Clock::now();
  auto c = run(shell("sleep 30 & echo done", true));
  EXPECT_LT(Clock::now() - start, 15s);  // the background child would hold the pipe for 30 s
  EXPECT_EQ(c.out, "done\n");
  EXPECT_EQ(c.exit_code(), 0);
}

TEST(ChildProcess, GraceBoundsADescendantThatLeftTheGroup) {
  // The descendant holds the pipes for 30 s, out of reach of the group signal.
  TempDir dir;
  auto pidfile = (dir.path() / "left").string();
  CollectLimits limits;
  limits.grace = 300ms;
  auto start = Clock::now();
  // setsid takes the sleep out of the group, so only grace ends the drain: the leader prints after
  // 0.2 s, then 300 ms of draining follow, about 500 ms in all, which is checked with slack
  // against 450 ms.
  auto c = run(shell("setsid sleep 30 & echo $! > " + pidfile + "; sleep 0.2; echo left", true), limits);
  auto took = Clock::now() - start;
  std::ifstream in(pidfile);
  pid_t left = 0;
  in >> left;
  ASSERT_GT(left, 0);
  ::kill(left, SIGKILL);
  EXPECT_GE(took, 450ms);
  EXPECT_LT(took, 15s);
  EXPECT_EQ(c.out, "left\n");
  EXPECT_EQ(c.exit_code(), 0);
}

TEST(ChildProcess, CapKeepsTheFirstBytesAndDrainsTheRest) {
  CollectLimits limits;
  limits.cap = 1000;
  // Three million bytes go to stdout, of which only 1000 are kept; the rest must still be read so
  // that tr can finish and "tail" reaches stderr.
  auto c = run(shell("head -c 3000000 /dev/zero | tr '\\0' a; echo tail >&2"), limits);
  EXPECT_EQ(c.out, std::string(1000, 'a'));
  EXPECT_EQ(c.err, "tail\n");
  EXPECT_EQ(c.exit_code(), 0);
}

TEST(ChildProcess, InterruptedKillsAndReaps) {
  int asked = 0;
  CollectLimits limits;
  limits.check_every = 20ms;
  // The callback returns true on its third call; asked == 3 afterwards shows it is not asked again
  // once it has said true.
  limits.interrupted = [&] { return ++asked >= 3; };
  auto start = Clock::now();
  auto c = run(shell("sleep 30", true), limits);
  EXPECT_LT(Clock::now() - start, 15s);  // the child would run for 30 s
  EXPECT_TRUE(c.interrupted);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(c.exit_code(), std::nullopt);
  ASSERT_TRUE(c.wait_status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*c.wait_status));
}

TEST(ChildProcess, DroppedChildIsKilledAndReaped) {
  pid_t pid;
  {
    auto child = spawn(shell("sleep 10"));
    ASSERT_TRUE(child.has_value());
    pid = child->pid();
  }
  // ECHILD shows that the destructor has already reaped the child, so no process with this id is
  // left to wait for.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace os

namespace os {
namespace {

TEST(ChildProcessInput, WrittenWhileOutputIsDrained) {
  // The first cat copies all 10 MB of input to stdout, which is far more than a pipe holds, so the
  // input must be written while output is drained; stderr gets only "done".
  SpawnSpec s = shell("cat; cat >&2 </dev/null; echo done >&2");
  s.input_pipe = true;
  std::string input(10'000'000, 'x');
  CollectLimits limits;
  limits.input = input;
  auto child = spawn(s);
  ASSERT_TRUE(child.has_value());
  auto c = child->run_to_end(limits);
  EXPECT_EQ(c.out.size(), input.size());
  EXPECT_EQ(c.err, "done\n");
  EXPECT_EQ(c.input_error, 0);
  EXPECT_EQ(c.exit_code(), 0);
}

TEST(ChildProcessInput, ChildThatStopsReadingIsABrokenPipeNotASignal) {
  // The test process keeps SIGPIPE at its default: a signal would end it.
  SpawnSpec s = shell("head -c 10 >/dev/null; exit 0");
  s.input_pipe = true;
  std::string input(10'000'000, 'x');
  CollectLimits limits;
  limits.input = input;
  auto child = spawn(s);
  ASSERT_TRUE(child.has_value());
  auto c = child->run_to_end(limits);
  EXPECT_EQ(error_text(c.input_error), "Broken pipe (os error 32)");
  EXPECT_EQ(c.exit_code(), 0);
}

TEST(ChildProcessInput, EmptyInputIsEndOfFile) {
  SpawnSpec s = shell("wc -c");
  s.input_pipe = true;
  auto child = spawn(s);
  ASSERT_TRUE(child.has_value());
  // With no input given, the input socket is closed at once and wc sees end of file.
  EXPECT_EQ(child->run_to_end().out, "0\n");
}

}  // namespace
}  // namespace os
