/*
 * Walker makes one depth-first pass over the workspace and collects, for each taken file, its
 * display text and its on-disk path. scan_workspace then sorts these component-wise with path_less
 * and keeps the files the task mentions, or all of them when none is mentioned. Walker::start must
 * run before take. start records the root's device, inode and resolved path, and the recursion
 * shares that state for loop detection and link checks. A directory that cannot be listed fails
 * the whole scan, while an entry that cannot be stat'ed is skipped.
 */
#include "dorv-coder/src/prompt/workspace_scan.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "platform/os/error_text.hpp"
#include "platform/os/path_components.hpp"
#include "platform/os/real_path.hpp"
#include "platform/os/sorted_dir.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_coder {

namespace {

// The text after the last dot is matched exactly, so case matters: "RS" or "Cpp" are not taken.
constexpr std::array<std::string_view, 12> kExtensions = {"rs",  "py",  "js",   "ts",   "go", "md",
                                                          "cpp", "hpp", "toml", "java", "c",  "h"};

// Matches whole names only, so "target2" or "node_modules_old" are still entered; it is applied to
// each walked name and to each component of a link target.
bool skipped_name(std::string_view name) {
  return name.starts_with('.') || name == "node_modules" || name == "target";
}

// Only the text after the last dot counts, so "a.tar.rs" is taken as rs. A name whose only dot
// leads it has no extension, and a name ending in a dot has an empty one, which is not in the
// list.
bool allowed_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return std::ranges::find(kExtensions, name.substr(dot + 1)) != kExtensions.end();
}

// An empty dir gives the bare name, and a dir already ending in "/" (a workspace given as "ws/")
// gets no second slash.
std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.ends_with('/')) return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// Holds the state of one walk: the resolved root for link checks, the directories already entered,
// and the files taken in walk order.
class Walker {
 public:
  // The root is listed first, so an unreadable workspace fails before anything else. Its identity
  // is entered, so a link back to it is not walked again; if stat fails, it is simply not
  // recorded. real_path falls back to the given text.
  std::expected<void, CoderError> start(const std::string& workspace) {
    auto names = os::sorted_dir_entries(workspace);
    if (!names) return std::unexpected(read_dir_error(workspace, names.error()));
    struct stat st {};
    if (::stat(workspace.c_str(), &st) == 0) visited_.enter(st.st_dev, st.st_ino);
    root_ = os::real_path(workspace).value_or(workspace);
    return walk(workspace, "", "", *names);
  }

  // Moves the files out, leaving taken_ valid but unspecified, so call it once, after start.
  std::vector<ScannedFile> take() { return std::move(taken_); }

 private:
  static CoderError read_dir_error(const std::string& dir, int error) {
    return CoderError::workspace(fmt::format("read_dir {}: {}", text::utf8_lossy(dir), os::error_text(error)));
  }

  // A symbolic link is followed only when it resolves to the root, or beneath it to a path the walk
  // itself would enter: one without a name the walk skips (a link to `.git/config` or `.env` is not),
  // and, for a file, one whose own name the walk would take (a link to `credentials.json` is not).
  bool link_enters(const std::string& path) const {
    auto target = os::real_path(path);
    if (!target) return false;
    // A target outside root_ gives no relative path, so the link is refused.
    auto beneath = os::relative_beneath(root_, *target);
    if (!beneath) return false;
    std::string_view last;
    for (const auto& part : os::path_components(*beneath)) {
      if (skipped_name(part.name)) return false;
      last = part.name;
    }
    struct stat st {};
    // last is the target's final name. It is tested for an extension only when the target is not a
    // directory, so a link to a directory beneath the root needs only components the walk would
    // not skip.
    return ::stat(target->c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || allowed_extension(last));
  }

  // `prefix` and `raw_prefix`: the directory's relative path as text and as on disk.
  std::expected<void, CoderError> walk(const std::string& dir, const std::string& prefix,
                                       const std::string& raw_prefix, const std::vector<std::string>& names) {
    for (const std::string& raw : names) {
      // Skipping uses the lossy text, while the joined path and the extension test use the raw
      // bytes, so text and on_disk differ only where a name is not valid UTF-8.
      const std::string name = text::utf8_lossy(raw);
      if (skipped_name(name)) continue;
      const std::string full = join(dir, raw);
      struct stat st {};
      // lstat comes first so a link is judged by link_enters before stat follows it; an entry that
      // vanished since listing is skipped.
      if (::lstat(full.c_str(), &st) != 0) continue;
      if (S_ISLNK(st.st_mode) && !link_enters(full)) continue;
      if (::stat(full.c_str(), &st) != 0) continue;  // neither directory nor file
      if (S_ISDIR(st.st_mode)) {
        // A directory already entered by device and inode is passed over; this ends link loops and
        // keeps a directory reached twice from being listed twice.
        if (!visited_.enter(st.st_dev, st.st_ino)) continue;
        auto inner = os::sorted_dir_entries(full);
        // An unreadable subdirectory fails the whole scan, and the error returns up through every
        // level of the recursion.
        if (!inner) return std::unexpected(read_dir_error(full, inner.error()));
        if (auto r = walk(full, prefix + name + "/", raw_prefix + raw + "/", *inner); !r) return r;
        continue;
      }
      // For a link to a file, the extension is tested on the link's own name, after link_enters
      // tested the target's.
      if (S_ISREG(st.st_mode) && allowed_extension(raw)) taken_.push_back({prefix + name, raw_prefix + raw});
    }
    return {};
  }

  std::string root_;
  os::VisitedDirs visited_;
  std::vector<ScannedFile> taken_;
};

std::string_view last_component(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A name whose only dot leads it keeps its whole text, so a nonempty name never has an empty stem.
std::string_view stem_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// A file is mentioned when the task holds its path, its last name, or that name without its final
// extension, as plain substrings. For src/lib.rs, "fix lib" matches through "lib", and so would
// "library". Empty parts never match.
bool mentioned(std::string_view task, std::string_view path) {
  auto contains = [&](std::string_view part) { return !part.empty() && task.find(part) != std::string_view::npos; };
  const std::string_view name = last_component(path);
  return contains(path) || contains(name) || contains(stem_of(name));
}

}  // namespace

// Compares one component at a time by bytes. For "a/b.rs" against "a.rs", the first components are
// "a" and "a.rs", and "a" is smaller, so a/b.rs comes first. A path that runs out first is less
// only if the other still has components, so equal paths give false.
bool path_less(std::string_view a, std::string_view b) {
  while (true) {
    if (a.empty() || b.empty()) return a.empty() && !b.empty();
    const std::size_t ea = std::min(a.find('/'), a.size());
    const std::size_t eb = std::min(b.find('/'), b.size());
    const int c = a.substr(0, ea).compare(b.substr(0, eb));
    if (c != 0) return c < 0;
    // Drops the component and its slash, or empties the view after the last component.
    a.remove_prefix(std::min(ea + 1, a.size()));
    b.remove_prefix(std::min(eb + 1, b.size()));
  }
}

std::expected<std::vector<ScannedFile>, CoderError> scan_workspace(const std::string& workspace,
                                                                   std::string_view task) {
  Walker walker;
  if (auto r = walker.start(workspace); !r) return std::unexpected(std::move(r.error()));
  std::vector<ScannedFile> files = walker.take();
  // Stable, so files whose display texts coincide after lossy replacement keep the walk's order.
  std::stable_sort(files.begin(), files.end(),
                   [](const ScannedFile& a, const ScannedFile& b) { return path_less(a.text, b.text); });
  std::vector<ScannedFile> selected;
  for (const auto& f : files)
    if (mentioned(task, f.text)) selected.push_back(f);
  // An empty result therefore means the walk took no files at all.
  return selected.empty() ? files : selected;
}

std::expected<std::vector<std::string>, CoderError> scan_workspace_for_files(const std::string& workspace,
                                                                             std::string_view task) {
  auto files = scan_workspace(workspace, task);
  if (!files) return std::unexpected(std::move(files.error()));
  std::vector<std::string> texts;
  texts.reserve(files->size());
  for (ScannedFile& f : *files) texts.push_back(std::move(f.text));
  return texts;
}

}  // namespace dorv_coder
