#include "platform/os/sorted_dir.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/os/open_cloexec.hpp"
#include "platform/os/unique_fd.hpp"

namespace os {

bool name_less(const std::string& a, const std::string& b) {
  std::size_t n = std::min(a.size(), b.size());
  int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  return c != 0 ? c < 0 : a.size() < b.size();
}

namespace {

// Lists the directory `fd` holds and closes it.
std::expected<std::vector<DirEntry>, int> listing_of(UniqueFd fd) {
  DIR* dir = ::fdopendir(fd.get());
  if (dir == nullptr) return std::unexpected(errno);
  fd.release();  // now owned by `dir`
  std::vector<DirEntry> entries;
  while (true) {
    errno = 0;
    dirent* e = ::readdir(dir);
    if (e == nullptr) break;  // end of the listing, or an entry that cannot be read
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    entries.push_back(DirEntry{e->d_name, e->d_type});
  }
  ::closedir(dir);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const DirEntry& a, const DirEntry& b) { return name_less(a.name, b.name); });
  return entries;
}

std::expected<std::vector<std::string>, int> names_of(std::expected<std::vector<DirEntry>, int> entries) {
  if (!entries) return std::unexpected(entries.error());
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (DirEntry& e : *entries) names.push_back(std::move(e.name));
  return names;
}

}  // namespace

std::expected<std::vector<DirEntry>, int> sorted_dir_listing(const std::string& path) {
  auto fd = open_cloexec(path, O_RDONLY | O_DIRECTORY);
  if (!fd) return std::unexpected(fd.error());
  return listing_of(std::move(*fd));
}

std::expected<std::vector<std::string>, int> sorted_dir_entries(const std::string& path) {
  return names_of(sorted_dir_listing(path));
}

std::expected<std::vector<std::string>, int> sorted_dir_entries_at(int dir) {
  // A descriptor of its own: the listing reads and closes it, the caller's stays as it was.
  const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return names_of(listing_of(UniqueFd(fd)));
}

}  // namespace os
