/*
 * Runs read_regular_file on a real temporary directory. A regular file within its limit is read,
 * while a too-small limit, a FIFO, a symlink to /dev/zero, the directory itself and a missing path
 * each fail with their own error number.
 */
#include "platform/os/read_regular_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/os/temp_dir.hpp"

namespace {

TEST(ReadRegularFile, ReadsRegularFilesAndRefusesEverythingElse) {
  os::TempDir dir;
  const std::string file = dir.path().string() + "/f.toml";
  std::ofstream(file) << "abc";
  const std::string fifo = dir.path().string() + "/p.toml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir.path().string() + "/z.toml";
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  auto& fs = os::real_file_system();
  EXPECT_EQ(os::read_regular_file(fs, file, 3).value(), "abc");
  struct Row {
    std::string path;
    std::size_t limit;
    int error;
  };
  // Limit 2 for the 3-byte file gives EFBIG from the size check, before any read.
  for (const Row& r : {Row{file, 2, EFBIG}, Row{fifo, 100, EINVAL}, Row{zero, 100, EINVAL},
                       Row{dir.path().string(), 100, EISDIR}, Row{dir.path().string() + "/missing", 100, ENOENT}}) {
    auto got = os::read_regular_file(fs, r.path, r.limit);
    ASSERT_FALSE(got) << r.path;
    EXPECT_EQ(got.error().code, r.error) << r.path;
  }
}

}  // namespace
