#include "dorv-eval/src/evaluators/copy_baseline.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/os/temp_dir.hpp"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A file of the baseline is replaced, again and again, by a pipe and back while the baseline is
// copied: every copy either refuses the pipe or holds the file's whole text, never an empty or
// endless file read from the pipe.
TEST(CopyBaseline, FileSwappedForPipeWhileCopying) {
  os::TempDir dir;
  const std::string base = dir.path().string();
  const std::string from = base + "/from";
  const std::string file = from + "/f.txt";
  ASSERT_EQ(::mkdir(from.c_str(), 0700), 0);
  const std::string text = "one\ntwo\nthree\n";
  std::ofstream(file) << text;
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string pipe = base + "/pipe", plain = base + "/plain";
    while (!stop.load()) {
      ::mkfifo(pipe.c_str(), 0600);
      ::rename(pipe.c_str(), file.c_str());
      std::ofstream(plain) << text;
      ::rename(plain.c_str(), file.c_str());
    }
  });
  // Stopped and joined however the test ends, an early return of an assertion included.
  struct Join {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Join() {
      stop = true;
      thread.join();
    }
  } join{stop, swapper};
  int copied = 0, refused = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string to = base + "/to" + std::to_string(i);
    ASSERT_EQ(::mkdir(to.c_str(), 0700), 0);
    auto r = dorv_eval::evaluators::copy_dir_contents(from, to);
    if (r) {
      ++copied;
      ASSERT_EQ(read_all(to + "/f.txt"), text) << "copy " << i;
    } else {
      ++refused;
      ASSERT_TRUE(r.error().ends_with("/f.txt\" is not a file!")) << r.error();
    }
    std::remove((to + "/f.txt").c_str());
    ::rmdir(to.c_str());
  }
  EXPECT_GT(copied + refused, 0);
}

}  // namespace
