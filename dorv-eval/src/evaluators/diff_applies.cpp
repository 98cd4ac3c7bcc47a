#include "dorv-eval/src/evaluators/diff_applies.hpp"

#include <fmt/format.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <expected>
#include <filesystem>

#include "dorv-core/src/git/run_git.hpp"
#include "dorv-eval/src/evaluators/copy_baseline.hpp"
#include "platform/os/error_text.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/white_space.hpp"

namespace dorv_eval::evaluators {

namespace {

constexpr std::string_view kName = "diff_applies";

// The unified-diff test of the coder.
bool is_unified_diff(std::string_view t) {
  const bool old_file = t.starts_with("--- ") || t.find("\n--- ") != std::string_view::npos;
  const bool new_file = t.find("\n+++ ") != std::string_view::npos;
  const bool hunk = t.find("\n@@ ") != std::string_view::npos || t.find("@@ -") != std::string_view::npos;
  return old_file && new_file && hunk;
}

std::string strip_fence(std::string_view r) {
  std::vector<std::string_view> lines;
  while (!r.empty()) {
    std::size_t nl = r.find('\n');
    std::string_view line = r.substr(0, nl);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    r.remove_prefix(nl == std::string_view::npos ? r.size() : nl + 1);
  }
  if (!lines.empty()) lines.erase(lines.begin());
  if (!lines.empty() && text::trim(lines.back()) == "```") lines.pop_back();
  std::string out;
  for (std::string_view l : lines) {
    out.append(l);
    out.push_back('\n');
  }
  if (lines.empty()) out = "\n";
  return out;
}

EvalResult fail(std::string details) { return EvalResult::fail(std::string(kName), std::move(details)); }

// Removes the scratch directory and everything in it when the evaluation ends.
struct ScratchDir {
  std::string path;
  ~ScratchDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// git in the scratch directory, run as every git of ours is: found only in absolute PATH entries
// (a relative entry would find a `git` the baseline brings), with the hermetic configuration and
// environment (the host's git configuration does not apply, and the variables that could point
// git elsewhere, GIT_DIR among them, do not reach it), with the filter drivers the copied
// baseline's configuration names neutralised and no transport allowed. The copy holds no gitfile,
// `commondir` or alternates of the baseline's repository, so init and the check use a repository
// inside the scratch directory only.
std::expected<os::Collected, std::string> run_git(const std::string& dir, const std::vector<std::string>& args,
                                                  const dorv_core::git::RunOptions& options, const os::Waiter& wait) {
  auto run = dorv_core::git::run_git(dir, args, options, wait);
  if (run) return std::move(*run);
  // No git in an absolute PATH entry reads as a start that found no program.
  if (run.error().os_code == 0) return std::unexpected(os::error_text(ENOENT));
  return std::unexpected(run.error().text());
}

}  // namespace

std::pair<std::string, std::string_view> diff_to_apply(const dorv_acp_worker::TaskReply& reply) {
  if (reply.raw_emission) {
    const std::string& raw = *reply.raw_emission;
    std::string_view r = raw;
    while (r.starts_with('\n')) r.remove_prefix(1);
    while (r.ends_with('\n')) r.remove_suffix(1);
    std::string t = r.starts_with("```") ? strip_fence(r) : raw;
    std::size_t lead = t.find_first_not_of("\r\n");
    t.erase(0, lead == std::string::npos ? t.size() : lead);
    if (is_unified_diff(t)) {
      if (!t.ends_with('\n')) t.push_back('\n');
      return {std::move(t), "raw emission"};
    }
  }
  return {reply.diff, "captured diff"};
}

EvalResult DiffAppliesEvaluator::evaluate(const EvalContext& context, const os::Waiter& wait) const {
  auto [diff, label] = diff_to_apply(context.reply);
  if (text::trim(diff).empty()) return fail("no diff to apply");

  const char* tmpdir = std::getenv("TMPDIR");
  std::string pattern = fmt::format("{}/.tmpXXXXXX", tmpdir != nullptr ? tmpdir : "/tmp");
  if (::mkdtemp(pattern.data()) == nullptr) {
    const int e = errno;
    return fail(fmt::format("tempdir: {}", e == EEXIST ? std::string("too many temporary files exist") : os::error_text(e)));
  }
  ScratchDir scratch{pattern};

  if (auto copied = copy_dir_contents(context.baseline, scratch.path); !copied)
    return fail(fmt::format("copy baseline: copy {} -> {}: {}", text::utf8_lossy(context.baseline),
                            text::utf8_lossy(scratch.path), copied.error()));

  auto inited = run_git(scratch.path, {"init", "-q", "-b", "main"}, {}, wait);
  if (!inited) return fail(fmt::format("git init: {}", inited.error()));
  if (inited->interrupted) return fail("git init: interrupted");
  if (inited->exit_code() != 0)
    return fail(fmt::format("git init: git init failed: {}", text::utf8_lossy(inited->err)));

  dorv_core::git::RunOptions apply;
  apply.input_pipe = true;
  apply.limits.input = diff;
  auto run = run_git(scratch.path, {"apply", "--check", "--ignore-space-change"}, apply, wait);
  if (!run) return fail(fmt::format("spawn git apply: {}", run.error()));
  const os::Collected& checked = *run;
  if (checked.interrupted) return fail("git apply wait: interrupted");
  if (checked.input_error != 0)
    return fail(fmt::format("write diff to git apply: {}", os::error_text(checked.input_error)));
  if (checked.exit_code() == 0)
    return EvalResult::pass(std::string(kName), fmt::format("git apply --check accepted the {}", label));
  return fail(fmt::format("git apply --check rejected the {}: {}", label,
                          text::trim(text::utf8_lossy(checked.err))));
}

}  // namespace dorv_eval::evaluators
