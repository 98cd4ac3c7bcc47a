#include "dorv-eval/src/evaluators/copy_baseline.hpp"
#include "dorv-eval/src/evaluators/copy_failure.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/os/open_cloexec.hpp"
#include "platform/os/path_components.hpp"
#include "platform/os/real_path.hpp"
#include "platform/os/sorted_dir.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_eval::evaluators {

namespace {

using Fail = std::unexpected<std::string>;

std::string quoted_path(const std::string& path, std::string_view rest, std::string_view plain) {
  if (!text::is_utf8(path)) return std::string(plain);
  return fmt::format("Path \"{}\"{}", path, rest);
}

// What the copy leaves out of the baseline's own repository, so that git in the copy uses no
// repository outside it: a top-level `.git` that is a regular file (a gitfile:
// `git init` would re-initialise the repository it names and `git apply --check` would use it;
// without it, init makes a fresh repository inside the copy), and in a top-level `.git`
// directory the two files through which git takes another repository's store: `commondir`
// (config, refs and objects; init rewrites that config) and `objects/info/alternates` (objects:
// a binary patch without data is judged against them). Every other part of a `.git` directory,
// its config included, is copied as it is. A nested repository is never read by the check.
constexpr std::string_view kGitDir = ".git";
constexpr std::string_view kLeftOut[] = {".git/commondir", ".git/objects/info/alternates"};

bool left_out(const std::string& rel) {
  return std::find(std::begin(kLeftOut), std::end(kLeftOut), rel) != std::end(kLeftOut);
}

// Whether the walk itself lists the relative path `rel` (as it lies on disk, links resolved): a
// path none of whose leading parts it leaves out.
bool listed_by_walk(const std::string& rel) {
  std::string prefix;
  for (const auto& part : os::path_components(rel)) {
    if (!prefix.empty()) prefix += '/';
    prefix += part.name;
    if (left_out(prefix)) return false;
  }
  return true;
}

std::string join(const std::string& rel, const std::string& name) { return rel.empty() ? name : rel + "/" + name; }

struct Listing {
  std::vector<std::string> dirs;   // relative
  std::vector<std::string> files;  // relative
};

// Lists the tree beneath the root. Each entry's relative path is built from the names read, never
// obtained by stripping the root from a full path, so no entry can lie outside the baseline in
// the listing's own terms and the copy has no "StripPrefixError" failure.
class Lister {
 public:
  Lister(std::string root, std::string real_root) : root_(std::move(root)), real_root_(std::move(real_root)) {}

  // `rel`: the directory's relative path in the listing; `real_rel`: where it lies in the baseline,
  // links resolved (they differ beneath a followed link). What the walk leaves out is left out under
  // either path, so a link reaches none of it under another name.
  std::expected<void, std::string> walk(const std::string& dir, const std::string& rel, const std::string& real_rel) {
    auto names = os::sorted_dir_entries(dir);
    if (!names) return Fail(copy_failure_text(names.error()));
    for (const std::string& name : *names) {
      const std::string full = dir + "/" + name;
      const std::string child = join(rel, name);
      std::string real_child = join(real_rel, name);
      if (!text::is_utf8(child)) return Fail("Invalid path");
      if (left_out(child) || left_out(real_child)) continue;
      struct stat st {};
      if (::lstat(full.c_str(), &st) != 0) return Fail(copy_failure_text(errno));
      if (S_ISLNK(st.st_mode)) {
        auto target = os::real_path(full);
        if (!target) return Fail(copy_failure_text(errno));
        // Followed only to a path the walk itself lists: never out of the baseline.
        auto beneath = os::relative_beneath(real_root_, *target);
        if (!beneath || !listed_by_walk(*beneath)) continue;
        real_child = std::move(*beneath);
        if (::stat(full.c_str(), &st) != 0) return Fail(copy_failure_text(errno));
      }
      if (((rel.empty() && name == kGitDir) || real_child == kGitDir) && S_ISREG(st.st_mode)) continue;  // a gitfile
      if (S_ISDIR(st.st_mode)) {
        if (!visited_.enter(st.st_dev, st.st_ino)) continue;
        listing_.dirs.push_back(child);
        if (auto r = walk(full, child, real_child); !r) return r;
      } else {
        listing_.files.push_back(child);
      }
    }
    return {};
  }

  void enter_root(dev_t dev, ino_t ino) { visited_.enter(dev, ino); }
  Listing take() { return std::move(listing_); }

 private:
  std::string root_;
  std::string real_root_;
  os::VisitedDirs visited_;
  Listing listing_;
};

std::expected<void, std::string> copy_file(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0)
    return Fail(quoted_path(from, " does not exist or you don't have access!",
                            "Path does not exist or you don't have access!"));
  if (!S_ISREG(st.st_mode)) return Fail(quoted_path(from, " is not a file!", "Path is not a file!"));
  auto in = os::open_cloexec(from, O_RDONLY | O_NONBLOCK);
  if (!in) return Fail(copy_failure_text(in.error()));
  // The path may have been swapped since the check: what counts is the file opened, and no
  // more than the size it has now is copied.
  if (::fstat(in->get(), &st) != 0) return Fail(copy_failure_text(errno));
  if (!S_ISREG(st.st_mode)) return Fail(quoted_path(from, " is not a file!", "Path is not a file!"));
  auto out = os::open_cloexec(to, O_WRONLY | O_CREAT | O_TRUNC, st.st_mode & 07777);
  if (!out) return Fail(copy_failure_text(out.error()));
  char buf[64 * 1024];
  for (auto left = static_cast<std::size_t>(st.st_size); left > 0;) {
    ssize_t n = ::read(in->get(), buf, std::min(sizeof buf, left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(copy_failure_text(errno));
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out->get(), buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return Fail(copy_failure_text(errno));
      done += w;
    }
    left -= static_cast<std::size_t>(n);
  }
  if (::fchmod(out->get(), st.st_mode & 07777) != 0) return Fail(copy_failure_text(errno));
  return {};
}

}  // namespace

std::expected<void, std::string> copy_dir_contents(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0)
    return Fail(quoted_path(from, " does not exist or you don't have access!",
                            "Path does not exist Or you don't have access!"));
  if (!S_ISDIR(st.st_mode)) return Fail(quoted_path(from, " is not a directory!", "Path is not a directory!"));
  if (!os::final_name(from)) return Fail("Invalid folder from");
  Lister lister(from, os::real_path(from).value_or(from));
  lister.enter_root(st.st_dev, st.st_ino);
  if (auto r = lister.walk(from, "", ""); !r) return r;
  Listing listing = lister.take();
  for (const std::string& d : listing.dirs) {
    const std::string target = to + "/" + d;
    if (::mkdir(target.c_str(), 0777) != 0 && errno != EEXIST) return Fail(copy_failure_text(errno));
  }
  for (const std::string& f : listing.files)
    if (auto r = copy_file(from + "/" + f, to + "/" + f); !r) return r;
  return {};
}

}  // namespace dorv_eval::evaluators
