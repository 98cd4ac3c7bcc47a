/*
 * Checks a Python case's workspace for imports of modules that are neither standard nor declared
 * in the case's python_surface.json. evaluate reads and parses that surface file and merges its
 * modules into the standard set. It then has a Collector walk the workspace for UTF-8 .py files
 * and sorts them by relative path. Each file's imports are counted as resolved or fabricated. A
 * Collector holds the real root and the visited-directory set of a single walk, so each
 * collect_python_files call starts with a fresh one.
 */
#include "dorv-eval/src/evaluators/python_imports.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>

#include "dorv-core/src/symbols/imports.hpp"
#include "platform/json/record.hpp"
#include "platform/os/open_regular.hpp"
#include "platform/os/read_bounded.hpp"
#include "platform/os/real_path.hpp"
#include "platform/os/sorted_dir.hpp"
#include "platform/text/ascii_case.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_eval::evaluators {

namespace {

constexpr std::string_view kName = "python_imports";
// Matched against the bare entry name at every depth, so a directory called node_modules is
// skipped wherever it appears, including one reached through a link.
constexpr std::array<std::string_view, 6> kSkippedDirs = {"venv", ".git", ".venv", "target", "__pycache__",
                                                          "node_modules"};

struct PythonSurface {
  // A set, so duplicate names in the JSON collapse and their order does not matter.
  std::set<std::string> modules;
};

// Keys other than modules are ignored, not rejected.
const json::Record<PythonSurface> kSurface{
    "struct PythonSurface",
    {json::field("modules", &PythonSurface::modules, json::Presence::Default)},
    json::UnknownKeys::Skip,
};

bool is_python_language(std::string_view language) { return text::equals_ignoring_ascii_case(language, "python"); }

// The dot may not be the first character, and the suffix must be exactly "py": "a.py" and
// "a.tar.py" qualify, while ".py", "a.PY" and "a.py.bak" do not.
bool py_name(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "py";
}

// An empty dir yields the name alone, and a trailing slash is not doubled: ("a/", "b") and ("a",
// "b") both give "a/b".
std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return dir.ends_with('/') ? dir + std::string(name) : dir + "/" + std::string(name);
}

// The contents of a regular file of at most `limit` bytes, or nothing.
std::optional<std::string> read_regular(const std::string& path, std::size_t limit) {
  auto file = os::open_regular(path);
  if (!file) return std::nullopt;
  // An oversized file is rejected from its recorded size before any byte is read.
  if (static_cast<std::uint64_t>(file->st.st_size) > limit) return std::nullopt;
  auto bytes = os::read_bounded(file->fd.get(), limit + 1, static_cast<std::size_t>(file->st.st_size));
  // Also rejects content longer than limit that the st_size check could not see, as when the file
  // grew after it was opened.
  if (!bytes || bytes->size() > limit) return std::nullopt;
  return std::move(*bytes);
}

class Collector {
 public:
  // If the root cannot be resolved, the root as given is used for the containment test.
  Collector(const std::string& root, std::vector<PythonFile>& out)
      : root_(root), real_root_(os::real_path(root).value_or(root)), out_(out) {}

  void dir(const std::string& path) {
    struct stat st {};
    // stat follows links, and enter refuses a device and inode pair already seen, so link cycles
    // and a directory reached twice are walked once.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !visited_.enter(st.st_dev, st.st_ino)) return;
    auto names = os::sorted_dir_entries(path);
    if (!names) return;
    for (const std::string& name : *names) {
      const std::string full = join(path, name);
      // Any link whose target does not resolve inside the real root is skipped, whether it points
      // at a file or a directory. A dangling link fails real_path and is skipped too.
      if (::lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !inside(full)) continue;
      // Checked before the name, so a directory called x.py is recursed into or skipped, never
      // read as a file.
      if (::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (std::find(kSkippedDirs.begin(), kSkippedDirs.end(), name) == kSkippedDirs.end()) dir(full);
        continue;
      }
      if (!py_name(name)) continue;
      // SIZE_MAX - 1 so that the limit + 1 passed to read_bounded cannot wrap to zero.
      auto contents = read_regular(full, SIZE_MAX - 1);
      // Unreadable and non-UTF-8 files are dropped silently and count toward nothing.
      if (!contents || !text::is_utf8(*contents)) continue;
      out_.emplace_back(relative(full), std::move(*contents));
    }
  }

 private:
  // The root itself counts as inside, and so does everything when the root is "/". Otherwise the
  // prefix must end at a separator: with root "/w", "/w/a" is inside and "/wx" is not. The index
  // is in range because an equal target has already returned.
  bool inside(const std::string& path) const {
    auto target = os::real_path(path);
    if (!target) return false;
    return *target == real_root_ || real_root_ == "/" ||
           (target->starts_with(real_root_) && (*target)[real_root_.size()] == '/');
  }

  // The root is stripped only at a component boundary, followed by any leading slashes. With root
  // "ws", "ws/a/b.py" gives "a/b.py". "wsx/a.py" does not match at a boundary and is returned
  // whole.
  std::string relative(const std::string& path) const {
    std::string_view p(path);
    if (p.starts_with(root_)) {
      std::string_view rest = p.substr(root_.size());
      if (root_.ends_with('/') || rest.empty() || rest.front() == '/') {
        while (rest.starts_with('/')) rest.remove_prefix(1);
        return text::utf8_lossy(rest);
      }
    }
    return text::utf8_lossy(path);
  }

  // A reference to the caller's string, so the root must outlive the Collector.
  const std::string& root_;
  std::string real_root_;
  std::vector<PythonFile>& out_;
  os::VisitedDirs visited_;
};

}  // namespace

// root serves only for link containment and relative paths, and dir is where the walk begins.
void collect_python_files(const std::string& root, const std::string& dir, std::vector<PythonFile>& out) {
  Collector(root, out).dir(dir);
}

EvalResult PythonImportsEvaluator::evaluate(const EvalContext& context, const os::Waiter&) const {
  const std::string name(kName);
  // Compared ignoring ASCII case, so "Python" and "PYTHON" qualify.
  if (!is_python_language(context.test_case.language))
    return EvalResult::skip(name, "non-Python case \xe2\x80\x94 skipped");
  const std::string surface_path = join(context.test_case.case_dir, "python_surface.json");
  // A missing, non-regular, oversized or non-UTF-8 surface file skips the check, but malformed
  // JSON fails it.
  auto surface_text = read_regular(surface_path, kMaxSurfaceFile);
  if (!surface_text || !text::is_utf8(*surface_text))
    return EvalResult::skip(name, "no python_surface.json \xe2\x80\x94 module check skipped");
  auto surface = json::parse_record(*surface_text, kSurface);
  if (!surface) return EvalResult::fail(name, fmt::format("invalid {}: {}", surface_path, surface.error().text()));

  auto known = dorv_core::symbols::python_stdlib_modules();
  known.insert(surface->modules.begin(), surface->modules.end());

  std::vector<PythonFile> files;
  collect_python_files(context.workspace, context.workspace, files);
  if (files.empty()) return EvalResult::pass(name, "no Python files in output");
  // Sorting by path makes the fabricated list independent of walk order.
  std::stable_sort(files.begin(), files.end(), [](const PythonFile& a, const PythonFile& b) { return a.first < b.first; });

  std::size_t total = 0, resolved = 0;
  std::string fabricated;
  std::size_t fabricated_count = 0;
  for (const auto& [path, source] : files) {
    for (const auto& record : dorv_core::symbols::extract_imports(source, dorv_core::symbols::ImportLanguage::Python)) {
      ++total;
      if (dorv_core::symbols::is_stdlib_module(record.module, known)) {
        ++resolved;
        continue;
      }
      // The separator goes before every entry but the first. Entries look like "pkg/a.py:3 `foo`".
      if (fabricated_count++ > 0) fabricated += ", ";
      fabricated += fmt::format("{}:{} `{}`", path, record.line, record.module);
    }
  }
  // Python files with no imports at all still pass.
  if (total == 0) return EvalResult::pass(name, "no imports to resolve");
  if (fabricated_count == 0)
    return EvalResult::pass(name, fmt::format("{}/{} imports resolve to real modules", resolved, total));
  EvalResult r;
  r.evaluator = name;
  // The fraction that resolved, for example 3 of 4 imports gives 0.75. Fields other than these
  // three keep their defaults.
  r.score = static_cast<double>(resolved) / static_cast<double>(total);
  r.details = fmt::format("{} fabricated module import(s) [module-level/crawl]: {}", fabricated_count, fabricated);
  return r;
}

}  // namespace dorv_eval::evaluators
