#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <set>

#include <fmt/format.h>

#include "dorv-tools/src/patch/apply_hunks.hpp"
#include "dorv-tools/src/patch/parse_diff.hpp"
#include "dorv-tools/src/patch/patch_applier.hpp"
#include "dorv-tools/src/path_check.hpp"
#include "dorv-tools/src/search.hpp"
#include "dorv-tools/src/write_atomic.hpp"
#include "platform/os/beneath.hpp"
#include "platform/os/path_components.hpp"
#include "platform/os/read_bounded.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_tools::patch {
namespace {

constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

std::unexpected<ToolsError> not_regular_error(std::string_view path) {
  return fail(fmt::format("refusing to patch '{}': not a regular file", path));
}

// Whether the final name of `path` beneath the root is a symbolic link.
bool names_link(int root, std::string_view path) {
  auto fd = os::open_beneath(root, path, O_PATH | O_NOFOLLOW);
  struct stat st {};
  return fd && ::fstat(fd->get(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The current text of a target beneath the root; empty when it does not exist.
Result<std::string> read_target(int root, std::string_view path) {
  // O_NONBLOCK: a FIFO must not stall the open; only regular files are read. O_NOFOLLOW: a final
  // link is not one, wherever it leads.
  auto fd = os::open_beneath(root, path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
  if (!fd) {
    if (fd.error() == ENOENT) return std::string();
    if (fd.error() == ELOOP && names_link(root, path)) return not_regular_error(path);
    return fail_os(fd.error());
  }
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return fail_os(errno);
  if (S_ISDIR(st.st_mode)) return fail_os(EISDIR);
  if (!S_ISREG(st.st_mode)) return not_regular_error(path);
  // The file as large as it was when opened; a kernel pseudo-file reporting no size (it may read
  // far past any size) up to the search's bound.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > SIZE_MAX / 2) return fail_os(ENOMEM);
  const std::size_t limit = size == 0 ? kUnknownSizeLimit : static_cast<std::size_t>(size);
  auto bytes = os::read_bounded(fd->get(), limit, static_cast<std::size_t>(size));
  if (!bytes) return fail_os(bytes.error());
  if (!text::is_utf8(*bytes)) return fail(kNotUtf8);
  return std::move(*bytes);
}

// One name per file however the diff spells its path ("./a", "a", "b//a" ...).
std::string path_key(std::string_view path) {
  std::string key;
  for (const auto& part : os::path_components(path)) {
    if (part.kind != os::PathComponent::Kind::Normal) continue;
    if (!key.empty()) key += '/';
    key += part.name;
  }
  return key;
}

struct PendingFile {
  std::string path;  // as the first file patch of it named it
  std::string text;
};

// Writing the targets in order would fail where one target names a directory of another: a
// target below an earlier one finds a file where it needs a directory (ENOTDIR), and a target
// above an earlier one finds a directory where it writes a file (EISDIR). The first such failure
// is found before anything is written.
Result<void> check_nested_targets(const std::vector<std::string>& keys) {
  std::set<std::string_view> earlier;
  for (const std::string& key : keys) {
    for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
      if (earlier.contains(std::string_view(key).substr(0, slash))) return fail_os(ENOTDIR);
    for (auto below = earlier.lower_bound(key); below != earlier.end() && below->starts_with(key); ++below)
      if (below->size() > key.size() && (*below)[key.size()] == '/') return fail_os(EISDIR);
    earlier.insert(key);
  }
  return {};
}

}  // namespace

Result<void> FuzzyApplier::apply(const std::string& root, std::string_view diff, GuardReach reach) const {
  if (!text::is_utf8(diff)) return fail(kNotUtf8);
  auto patches = parse_diff(diff);
  if (!patches) return std::unexpected(patches.error());

  std::vector<PendingFile> pending;
  std::map<std::string, std::size_t> by_key;
  os::UniqueFd root_fd;
  for (const FilePatch& fp : *patches) {
    if (auto ok = check_relative_path(fp.path); !ok) return std::unexpected(ok.error());
    std::string key = path_key(fp.path);
    auto known = by_key.find(key);
    std::string current;
    if (known != by_key.end()) {
      current = pending[known->second].text;
    } else {
      if (!root_fd) {
        auto opened = os::open_root(root);
        if (!opened) return fail_os(opened.error());
        root_fd = std::move(*opened);
      }
      if (auto ok = check_outside_guarded_dirs(root_fd.get(), fp.path, reach); !ok) return ok;
      auto read = read_target(root_fd.get(), fp.path);
      if (!read) return std::unexpected(read.error());
      current = std::move(*read);
    }
    auto next = apply_hunks(current, fp.hunks);
    if (!next) return std::unexpected(next.error());
    if (known != by_key.end()) {
      pending[known->second].text = std::move(*next);
    } else {
      by_key.emplace(std::move(key), pending.size());
      pending.push_back({fp.path, std::move(*next)});
    }
  }
  std::vector<std::string> keys(pending.size());
  for (const auto& [key, index] : by_key) keys[index] = key;
  if (auto ok = check_nested_targets(keys); !ok) return ok;
  for (const PendingFile& f : pending)
    if (auto w = write_atomic(root, f.path, f.text, reach); !w) return w;
  return {};
}

}  // namespace dorv_tools::patch
