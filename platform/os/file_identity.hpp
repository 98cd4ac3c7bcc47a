// A file's identity: its device and inode, what tells two names or descriptors of one file apart
// from two files.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace os {

struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;

  static FileIdentity of(const struct stat& st) { return {st.st_dev, st.st_ino}; }
  bool operator==(const FileIdentity&) const = default;
};

// Whether two stat results describe the same file.
inline bool same_file(const struct stat& a, const struct stat& b) { return FileIdentity::of(a) == FileIdentity::of(b); }

}  // namespace os
