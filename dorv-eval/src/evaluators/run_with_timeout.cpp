/*
 * Turns a RunSpec into a spawned child with an edited copy of the current environment, collects
 * its output under an optional deadline and converts both streams to text. An empty argv or a
 * failed spawn returns a RunOutput carrying only a message in stderr_text and no exit code.
 */
#include "dorv-eval/src/evaluators/run_with_timeout.hpp"

#include <fmt/format.h>

#include "platform/os/error_text.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_eval::evaluators {

namespace {

constexpr std::string_view kMarker = "DORV_EVAL_SANDBOX";

// Sets (or with no value removes) `name` in an environment of "NAME=value" entries.
void edit(std::vector<std::string>& env, std::string_view name, const std::optional<std::string>& value) {
  // Matches whole names only. Editing "PATH" removes every "PATH=..." entry, duplicates included,
  // but leaves "PATHEXT=..." and a bare "PATH" with no '='.
  std::erase_if(env, [&](const std::string& e) { return e.size() > name.size() && e.starts_with(name) && e[name.size()] == '='; });
  if (value) env.push_back(fmt::format("{}={}", name, *value));
}

}  // namespace

RunOutput run_with_timeout(const RunSpec& spec, const os::Waiter& wait) {
  RunOutput out;
  if (spec.argv.empty()) {
    out.stderr_text = "output_matches: [output_match].run is empty";
    return out;
  }
  os::SpawnSpec s;
  s.program = spec.argv.front();
  s.args.assign(spec.argv.begin() + 1, spec.argv.end());
  s.cwd = spec.cwd;
  s.env = os::current_environment();
  // The marker is set before the spec's edits, so an edit can override or remove it.
  edit(s.env, kMarker, std::string("1"));
  for (const auto& [name, value] : spec.env_edits) edit(s.env, name, value);
  // PATH is searched only for a bare program name, so "./tool" or "/bin/ls" is used as given.
  s.search_path = s.program.find('/') == std::string::npos;
  s.own_process_group = true;

  auto child = os::spawn(s);
  if (!child) {
    out.stderr_text = fmt::format("runtime not found: {} ({})", spec.argv.front(), os::error_text(child.error()));
    return out;
  }
  os::CollectLimits limits;
  limits.cap = kCaptureCap;
  limits.grace = kGrace;
  // A limit beyond a century is no limit (and would overflow the clock).
  constexpr std::uint64_t kCentury = 100ull * 366 * 24 * 3600 * 1000;
  if (spec.timeout_ms && *spec.timeout_ms < kCentury)
    limits.deadline = os::Clock::now() + std::chrono::milliseconds(*spec.timeout_ms);
  os::Collected run = child->run_to_end(limits, wait);
  out.stdout_text = text::into_utf8_lossy(std::move(run.out));
  out.stderr_text = text::into_utf8_lossy(std::move(run.err));
  out.exit_code = run.exit_code();
  out.timed_out = run.timed_out;
  out.interrupted = run.interrupted;
  return out;
}

}  // namespace dorv_eval::evaluators
