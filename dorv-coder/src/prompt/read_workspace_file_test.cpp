#include "dorv-coder/src/prompt/read_workspace_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "platform/os/temp_dir.hpp"

namespace dorv_coder {
namespace {

// What the name holds is judged on the opened descriptor, without waiting for a FIFO's writer.
TEST(ReadWorkspaceFile, OnlyRegularFilesAreRead) {
  os::TempDir dir;
  const std::string fifo = (dir.path() / "pipe.rs").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.rs");
  std::filesystem::create_directory(dir.path() / "dir.rs");
  std::ofstream(dir.path() / "a.rs") << "fn main() {}\n";
  struct Case {
    std::string name;
    std::string error;  // empty: read
  };
  const Case cases[] = {
      {"pipe.rs", "not a regular file"},
      {"zero.rs", "not a regular file"},
      {"dir.rs", "Is a directory (os error 21)"},
      {"a.rs", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir.path() / c.name).string();
    auto reading = std::async(std::launch::async, [&] { return read_workspace_file(path, 1 << 20); });
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      std::ofstream release(fifo);  // a writer ends the blocked open, so that the test ends
      FAIL() << "the read waits on the FIFO";
    }
    auto got = reading.get();
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().display();
      EXPECT_EQ(got->value_or("(left out)"), "fn main() {}\n");
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().display(), "workspace error: read " + path + ": " + c.error);
    }
  }
}

// A kernel pseudo-file reports no size and may read far past any size: it is read one byte past
// the budget at most, and left out when it holds more.
TEST(ReadWorkspaceFile, FilesReportingNoSizeAreReadUpToTheBudget) {
  auto status = read_workspace_file("/proc/self/status", 1 << 16);
  ASSERT_TRUE(status.has_value()) << status.error().display();
  ASSERT_TRUE(status->has_value());
  EXPECT_TRUE((*status)->starts_with("Name:"));
  status = read_workspace_file("/proc/self/status", 16);
  ASSERT_TRUE(status.has_value()) << status.error().display();
  EXPECT_FALSE(status->has_value());
  // The page map of the process reads 8 bytes per page of its address space (terabytes).
  auto map = read_workspace_file("/proc/self/pagemap", 1 << 16);
  if (map) EXPECT_FALSE(map->has_value());
}

}  // namespace
}  // namespace dorv_coder
