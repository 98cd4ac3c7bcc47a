/*
 * Checks that the failure paths of capture_diff each give empty text and exactly one warning,
 * recording every event as a "target|message|field=value" string.
 */
#include "dorv-acp-worker/src/diff/capture_diff.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorv-acp-worker/src/diagnostics.hpp"
#include "dorv-core/src/testing/env_guard.hpp"
#include "platform/os/temp_dir.hpp"

namespace dorv_acp_worker {
namespace {

std::vector<std::string> g_events;

void record(const WarningEvent& e) {
  g_events.push_back(std::string(e.target) + "|" + std::string(e.message) + "|" + std::string(e.field) + "=" +
                     e.value);
}

// Clears the recorded events and installs record for the test's lifetime, then restores the
// previous sink, so each test sees only its own events.
struct SinkGuard {
  SinkGuard() {
    g_events.clear();
    previous = set_warning_sink(&record);
  }
  ~SinkGuard() { set_warning_sink(previous); }
  WarningSink previous;
};

TEST(CaptureDiff, GitNotFoundIsOneWarningAndEmpty) {
  SinkGuard sink;
  dorv_core::testing::EnvGuard env;
  // Leaves PATH with only a relative entry and an empty one, so the git lookup, which takes
  // absolute entries only, fails before any process starts.
  env.set("PATH", "relative/bin:");
  os::TempDir dir;
  EXPECT_EQ(capture_diff(dir.path().string()).diff, "");
  EXPECT_EQ(g_events, (std::vector<std::string>{
                          "dorv_acp_worker::diff|could not invoke git diff|error=git executable not found in an "
                          "absolute PATH entry"}));
}

TEST(CaptureDiff, MissingDirectoryAndNonRepositoryAreWarnings) {
  SinkGuard sink;
  os::TempDir dir;
  // A directory that does not exist fails at process start with the OS error, not with a git
  // status.
  EXPECT_EQ(capture_diff((dir.path() / "missing").string()).diff, "");
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0],
            "dorv_acp_worker::diff|could not invoke git diff|error=No such file or directory (os error 2)");
  g_events.clear();
  // The directory exists but is not a repository, so git starts and exits non-zero; only the
  // prefix and the word git are checked, which leaves git's own message free.
  EXPECT_EQ(capture_diff(dir.path().string()).diff, "");
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].rfind("dorv_acp_worker::diff|git diff returned non-zero status|stderr=", 0), 0u) << g_events[0];
  EXPECT_NE(g_events[0].find("git"), std::string::npos);
}

}  // namespace
}  // namespace dorv_acp_worker
