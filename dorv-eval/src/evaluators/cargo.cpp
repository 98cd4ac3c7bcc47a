/*
 * Runs cargo for Rust cases. Both evaluators first pass through gates, which skips non-Rust cases
 * and fails when the workspace has no Cargo.toml. run_cargo then spawns cargo with a target
 * directory inside the workspace and turns its exit into pass or fail. tests_pass also walks src
 * and tests with one TestScan, whose visited-directory set is shared by both roots and which stops
 * at the first .rs file containing "#[test]".
 */
#include "dorv-eval/src/evaluators/cargo.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/os/error_text.hpp"
#include "platform/os/open_regular.hpp"
#include "platform/os/read_bounded.hpp"
#include "platform/os/real_path.hpp"
#include "platform/os/sorted_dir.hpp"
#include "platform/text/ascii_case.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/white_space.hpp"

namespace dorv_eval::evaluators {

namespace {

// The comparison ignores ASCII case, so "Rust" and "RUST" both match.
bool is_rust(std::string_view language) { return text::equals_ignoring_ascii_case(language, "rust"); }

std::string join(const std::string& dir, std::string_view name) {
  return dir.ends_with('/') ? dir + std::string(name) : dir + "/" + std::string(name);
}

bool rs_name(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // dot != 0 keeps a bare ".rs" from counting, so "lib.rs" qualifies and "lib.rs.bak" does not.
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "rs";
}

class TestScan {
 public:
  // The root is resolved once so that link targets can be compared with the real workspace path.
  // If resolution fails, the path is used as given.
  explicit TestScan(const std::string& workspace) : root_(os::real_path(workspace).value_or(workspace)) {}

  // True at the first file holding "#[test]".
  bool dir(const std::string& path) {
    struct stat st {};
    // stat follows links, so a root given as a link is entered. The visited set refuses any
    // directory already seen by device and inode, which stops cycles and repeats across both
    // roots.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !visited_.enter(st.st_dev, st.st_ino)) return false;
    auto names = os::sorted_dir_entries(path);
    if (!names) return false;
    for (const std::string& name : *names) {
      const std::string full = join(path, name);
      // lstat reports a link as a link, so a linked directory is not S_ISDIR here. Entries that
      // vanish or cannot be stat'ed are skipped.
      if (::lstat(full.c_str(), &st) != 0) continue;
      const bool link = S_ISLNK(st.st_mode);
      if (S_ISDIR(st.st_mode) && dir(full)) return true;  // links below a root are not entered
      // A linked .rs file is read only when its resolved path lies under the root.
      if (rs_name(name) && (!link || inside(full)) && file_has_test(full)) return true;
    }
    return false;
  }

 private:
  bool inside(const std::string& path) const {
    auto target = os::real_path(path);
    if (!target) return false;
    // A root of "/" contains every path. Otherwise the target must start with the root followed by
    // a slash, so /ws2/a.rs is not inside /ws.
    return root_ == "/" || (target->starts_with(root_) && (*target)[root_.size()] == '/');
  }

  static bool file_has_test(const std::string& path) {
    auto file = os::open_regular(path);
    if (!file) return false;
    const auto size = static_cast<std::size_t>(file->st.st_size);
    // open_regular takes only regular files, so a pipe named x.rs is never read, and at most the
    // size its stat reported is read.
    auto bytes = os::read_bounded(file->fd.get(), size, size);
    // Unreadable files and invalid UTF-8 count as holding no test.
    if (!bytes || !text::is_utf8(*bytes)) return false;
    return bytes->find("#[test]") != std::string::npos;
  }

  std::string root_;
  os::VisitedDirs visited_;
};

// The gates both evaluators share; a result when one of them decides.
std::optional<EvalResult> gates(std::string_view name, const EvalContext& context, std::string& manifest) {
  if (!is_rust(context.test_case.language)) return EvalResult::skip(std::string(name), "non-Rust case \u2014 skipped");
  // The manifest out-parameter is set before the check, so run_cargo receives the same path that
  // was stat'ed.
  manifest = join(context.workspace, "Cargo.toml");
  struct stat st {};
  if (::stat(manifest.c_str(), &st) != 0)
    return EvalResult::fail(std::string(name), fmt::format("no Cargo.toml at {}", text::utf8_lossy(manifest)));
  return std::nullopt;
}

EvalResult run_cargo(std::string_view name, std::string_view subcommand, const EvalContext& context,
                     const std::string& manifest, const os::Waiter& wait) {
  os::SpawnSpec s;
  s.program = "cargo";
  s.search_path = true;
  s.args = {std::string(subcommand), "--quiet", "--manifest-path", manifest};
  s.env = os::current_environment();
  // Any inherited CARGO_TARGET_DIR is removed before the workspace's is appended, leaving exactly
  // one entry, so build output goes to {workspace}/target.
  std::erase_if(s.env, [](const std::string& e) { return e.starts_with("CARGO_TARGET_DIR="); });
  s.env.push_back("CARGO_TARGET_DIR=" + join(context.workspace, "target"));
  // Cargo and the processes it starts run in a process group of their own.
  s.own_process_group = true;
  auto child = os::spawn(s);
  if (!child) return EvalResult::fail(std::string(name), fmt::format("invoke cargo: {}", os::error_text(child.error())));
  os::Collected run = child->run_to_end({}, wait);
  // An interrupted wait fails the evaluator before the exit code is looked at.
  if (run.interrupted) return EvalResult::fail(std::string(name), "invoke cargo: interrupted");
  if (run.exit_code() == 0) return EvalResult::pass(std::string(name), fmt::format("cargo {} succeeded", subcommand));
  // cargo's stderr is decoded lossily and trimmed to form the failure detail.
  return EvalResult::fail(std::string(name), fmt::format("cargo {} failed: {}", subcommand,
                                                         text::trim(text::utf8_lossy(run.err))));
}

}  // namespace

bool workspace_has_tests(const std::string& workspace) {
  TestScan scan(workspace);
  // src is scanned first, and the || skips tests once a test has been found.
  return scan.dir(join(workspace, "src")) || scan.dir(join(workspace, "tests"));
}

EvalResult RustCompilesEvaluator::evaluate(const EvalContext& context, const os::Waiter& wait) const {
  std::string manifest;
  if (auto decided = gates(name(), context, manifest)) return *decided;
  return run_cargo(name(), "check", context, manifest, wait);
}

EvalResult TestsPassEvaluator::evaluate(const EvalContext& context, const os::Waiter& wait) const {
  std::string manifest;
  if (auto decided = gates(name(), context, manifest)) return *decided;
  // A Rust workspace without any "#[test]" is skipped rather than failed, and cargo is not run.
  if (!workspace_has_tests(context.workspace)) return EvalResult::skip(std::string(name()), "no #[test] found \u2014 skipped");
  return run_cargo(name(), "test", context, manifest, wait);
}

}  // namespace dorv_eval::evaluators
