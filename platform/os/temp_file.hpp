// Temporary files of writers that publish complete files under final names, and the reclaiming
// of the ones that dead writers left behind.
//
// A temporary file is created exclusively (never an existing name) under a random name: a prefix
// and 6 characters drawn uniformly from A-Z, a-z and 0-9. Its writer holds an exclusive advisory
// lock on it for as long as it is open, so another process can tell a live writer's file (locked)
// from one whose writer died (unlocked), and only the latter is ever reclaimed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/os/file_system.hpp"

namespace os {

// `prefix` followed by 6 random characters from A-Z, a-z and 0-9.
std::string temp_name(std::string_view prefix);
// True for a name of that shape.
bool is_temp_name(std::string_view name, std::string_view prefix);

class TempFile {
 public:
  explicit TempFile(FileSystem& fs) : fs_(&fs) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // Removes the file unless it was kept, then closes it.
  ~TempFile();

  // Creates the file in `dir` for reading and writing with `mode` and locks it. A taken name is
  // drawn again, at most 65536 names in all ("too many temporary files exist"). On failure
  // `path()` is the name last tried.
  IoResult<void> create(const std::string& dir, mode_t mode, std::string_view prefix = ".tmp");
  // Creates exactly `path` for writing with `mode` (EEXIST when it exists), without a lock: for
  // names that carry their own writer's identity and are never reclaimed by another process.
  IoResult<void> create_at(const std::string& path, mode_t mode);
  // Writes every byte and flushes the file to stable storage.
  IoResult<void> write_and_sync(std::string_view bytes);

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  // True once a file was created under `path()` (and not yet kept).
  bool created() const { return created_; }
  // The name was moved away or published: nothing is left to remove.
  void keep() { created_ = false; }

 private:
  FileSystem* fs_;
  UniqueFd fd_;
  std::string path_;
  bool created_ = false;
};

// Removes every temporary file named `prefix` and 6 such characters in `dir` whose writer is
// gone: a regular file that no one holds locked. Every failure skips the file; the result is the
// number of files removed.
std::size_t reclaim_temporaries(FileSystem& fs, const std::string& dir, std::string_view prefix = ".tmp");

// The walk behind reclaim_temporaries, for temporaries named and judged otherwise, in the
// directory open at `dir`: each entry whose name begins with `prefix` and that `ours` accepts is
// opened without following a link and, when it is a regular file that `writer_gone` (given its
// name and the open descriptor) judges left behind, removed if the name still names that file.
// The descriptor stays open until after the removal, so a lock the judge took on it guards the
// name until it is gone.
std::size_t reclaim_files_at(FileSystem& fs, int dir, std::string_view prefix,
                             const std::function<bool(std::string_view name)>& ours,
                             const std::function<bool(std::string_view name, int fd)>& writer_gone);

}  // namespace os
