// The advisory lock: exclusive, and bound to the process that took it.
#include "platform/os/advisory_lock.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/temp_dir.hpp"

namespace os {
namespace {

TEST(FileLock, OneHolderAtATime) {
  TempDir d("dorv-flock", TempDir::memory_base());
  const std::string path = (d.path() / "lock").string();
  auto first = FileLock::acquire(real_file_system(), path, 0666);
  ASSERT_TRUE(first);
  auto second = FileLock::acquire(real_file_system(), path, 0666);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().locking);
  EXPECT_EQ(second.error().error.code, EWOULDBLOCK);
  first->release();
  EXPECT_TRUE(FileLock::acquire(real_file_system(), path, 0666));
  auto missing = FileLock::acquire(real_file_system(), (d.path() / "no" / "lock").string(), 0666);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().locking);
  EXPECT_EQ(missing.error().error.code, ENOENT);
}

// A holder forks a child that outlives it: once the holder is gone, the lock is free, although
// the child still runs; and the child's own release left the holder's lock alone while it lived.
TEST(FileLock, DiesWithTheProcessThatTookIt) {
  TempDir d("dorv-flock", TempDir::memory_base());
  const std::string path = (d.path() / "lock").string();
  int ready[2], hold[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(hold), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    auto lock = FileLock::acquire(real_file_system(), path, 0666);
    if (!lock) ::_exit(1);
    pid_t child = ::fork();
    if (child == 0) {
      lock->release();  // in the child: must not unlock the holder's lock
      ::close(hold[1]);
      char c = 0;
      (void)!::write(ready[1], "c", 1);
      (void)!::read(hold[0], &c, 1);  // lives until the test closes the pipe
      ::_exit(0);
    }
    char c = 0;
    (void)!::read(ready[0], &c, 1);
    // The child has released its copy: the holder still holds the lock.
    const bool still_held = !FileLock::acquire(real_file_system(), path, 0666);
    (void)!::write(ready[1], still_held ? "y" : "n", 1);
    ::_exit(0);  // dies without releasing anything
  }
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  EXPECT_EQ(held, 'y');
  EXPECT_TRUE(FileLock::acquire(real_file_system(), path, 0666));  // the child still runs
  ::close(hold[1]);
  ::close(hold[0]);
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace os
