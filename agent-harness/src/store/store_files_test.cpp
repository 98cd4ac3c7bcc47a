// Store files against a hostile file system: a record or head file swapped for a FIFO between
// the store's look at it and its open.
#include "agent-harness/src/store/store_files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "agent-harness/src/session/session.hpp"
#include "platform/os/fault_file_system.hpp"
#include "platform/os/temp_dir.hpp"

namespace agent_harness::store {
namespace {

namespace fs = std::filesystem;

TEST(StoreFiles, AFileSwappedForAFifoIsRefusedWithoutWaiting) {
  struct Case {
    const char* swapped;  // "head node" or "head file"
    const char* error;
  } cases[] = {
      {"head node", "frame storage: Get: record is not a regular file"},
      {"head file", "frame storage: record is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.swapped);
    os::TempDir d("dorv-fifo");
    const std::string dir = fs::canonical(d.path()).string();
    Cid head, run;
    {
      auto config = session::default_config();
      auto s = *session::Session::create(*FrameStore::open(dir, config.max_record_bytes), config);
      head = s.head;
      run = s.run;
    }
    const std::string target = std::string(c.swapped) == "head node" ? dir + "/" + head.to_string() + ".cbor"
                                                                      : dir + "/heads/" + run.to_string();
    // Just before the store opens the file (its type already checked by name), a FIFO takes its place.
    os::FaultFileSystem files(dir);
    bool swapped = false;
    files.before_each_call([&](std::uint64_t, os::FileSystem::Call kind) {
      if (swapped || kind != os::FileSystem::Call::Open || files.log().back().second != target) return;
      swapped = ::unlink(target.c_str()) == 0 && ::mkfifo(target.c_str(), 0600) == 0;
    });
    auto restoring = std::async(std::launch::async, [&] {
      return session::Session::restore(dir, head, "local-session", std::nullopt, files);
    });
    if (restoring.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // A writer releases the blocked open, so that the test ends.
      os::UniqueFd writer(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
      ADD_FAILURE() << "the restore waits on the FIFO";
    }
    auto restored = restoring.get();
    EXPECT_TRUE(swapped);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error().display(), c.error);
  }
}

}  // namespace
}  // namespace agent_harness::store
