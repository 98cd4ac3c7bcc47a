#include "platform/os/sorted_dir.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/os/open_cloexec.hpp"

namespace os {

bool name_less(const std::string& a, const std::string& b) {
  std::size_t n = std::min(a.size(), b.size());
  int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  return c != 0 ? c < 0 : a.size() < b.size();
}

std::expected<std::vector<std::string>, int> sorted_dir_entries(const std::string& path) {
  auto fd = open_cloexec(path, O_RDONLY | O_DIRECTORY);
  if (!fd) return std::unexpected(fd.error());
  DIR* dir = ::fdopendir(fd->get());
  if (dir == nullptr) return std::unexpected(errno);
  fd->release();  // now owned by `dir`
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    dirent* e = ::readdir(dir);
    if (e == nullptr) break;  // end of the listing, or an entry that cannot be read
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  std::stable_sort(names.begin(), names.end(), name_less);
  return names;
}

}  // namespace os
