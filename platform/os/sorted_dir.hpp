// Directory listings in byte order of the entry names, and the set of directories a walk has
// entered (by device and inode), so that links looping back cannot make a walk revisit one.
#pragma once

#include <sys/types.h>

#include <expected>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace os {

// The names of the entries of the directory at `path` ("." and ".." left out), sorted as byte
// strings (a name that is a prefix of another comes first). Fails with the error number of
// opening the directory; an entry that cannot be read during the listing is skipped.
std::expected<std::vector<std::string>, int> sorted_dir_entries(const std::string& path);
// The same listing of the directory the descriptor `dir` holds (which stays open and unmoved).
std::expected<std::vector<std::string>, int> sorted_dir_entries_at(int dir);

// An entry of a listing with its type as the listing tells it (DT_REG, DT_DIR, DT_LNK, ... of
// <dirent.h>): a symbolic link is DT_LNK whatever it points to, and a file system that does not
// tell gives DT_UNKNOWN.
struct DirEntry {
  std::string name;
  unsigned char type = 0;
};

// The same listing with each entry's type, in the same order.
std::expected<std::vector<DirEntry>, int> sorted_dir_listing(const std::string& path);

// Byte-wise comparison of two names: lexicographic, a prefix first.
bool name_less(const std::string& a, const std::string& b);

class VisitedDirs {
 public:
  // True when (dev, ino) was not seen before; it is remembered from now on.
  bool enter(dev_t dev, ino_t ino) { return seen_.emplace(dev, ino).second; }

 private:
  std::set<std::pair<dev_t, ino_t>> seen_;
};

}  // namespace os
