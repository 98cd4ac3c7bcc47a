#include "dorv-core/src/git/run_git.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <optional>
#include <set>

#include "platform/os/sorted_dir.hpp"

namespace dorv_core::git {

namespace {

const std::vector<std::string> kListFilters{"config", "-z", "--name-only", "--get-regexp", "^filter\\."};
// Every index entry of the repository, paths relative to the working directory ("../" included).
const std::vector<std::string> kListIndex{"ls-files", "--stage", "-z", "--", ":/"};
constexpr std::string_view kGitlink = "160000 ";

constexpr std::pair<std::string_view, std::string_view> kNeutral[] = {
    {"clean", ""}, {"smudge", ""}, {"process", ""}, {"required", "false"}};

os::SpawnSpec spec_of(const Command& c, bool input_pipe) {
  os::SpawnSpec s;
  s.program = c.program;
  s.args = c.args;
  s.cwd = c.cwd;
  for (const auto& [name, value] : c.env) s.env.push_back(name + "=" + value);
  s.own_process_group = true;  // an interrupt ends git and whatever it started
  s.input_pipe = input_pipe;
  return s;
}

std::expected<os::Collected, error::IoError> run(const os::SpawnSpec& spec, const os::CollectLimits& limits,
                                                 const os::Waiter& wait) {
  auto child = os::spawn(spec);
  if (!child) return std::unexpected(error::IoError::from_errno(child.error()));
  return child->run_to_end(limits, wait);
}

// Adds the filter keys configured for each checked-out submodule beneath `dir`, and beneath those,
// to `keys`. git diff asks every checked-out submodule for its status, and that status reads the
// submodule's own configuration and attributes. Runs that fail add nothing: they decide nothing
// about the real run. Returns an interrupted outcome when a run was interrupted.
std::optional<os::Collected> add_submodule_keys(const Command& command, const std::string& dir, std::string& keys,
                                                os::VisitedDirs& visited, const os::CollectLimits& limits,
                                                const os::Waiter& wait) {
  Command in_dir = with_caller_args(command, kListIndex);
  in_dir.cwd = dir;
  auto index = run(spec_of(in_dir, false), limits, wait);
  if (!index) return std::nullopt;
  if (index->interrupted) return std::move(*index);
  if (index->exit_code() != 0) return std::nullopt;
  std::string_view entries = index->out;
  while (!entries.empty()) {
    const std::size_t end = entries.find('\0');
    std::string_view entry = entries.substr(0, end);
    entries.remove_prefix(end == std::string_view::npos ? entries.size() : end + 1);
    const std::size_t tab = entry.find('\t');
    if (!entry.starts_with(kGitlink) || tab == std::string_view::npos) continue;
    const std::string path = dir + "/" + std::string(entry.substr(tab + 1));
    struct stat st {};
    // Checked out: a directory (not a link) holding a .git entry, as git itself requires.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !visited.enter(st.st_dev, st.st_ino)) continue;
    if (struct stat g {}; ::lstat((path + "/.git").c_str(), &g) != 0) continue;
    Command sub = with_caller_args(command, kListFilters);
    sub.cwd = path;
    auto listed = run(spec_of(sub, false), limits, wait);
    if (!listed) continue;
    if (listed->interrupted) return std::move(*listed);
    if (listed->exit_code() == 0) keys += listed->out;
    if (auto stop = add_submodule_keys(command, path, keys, visited, limits, wait)) return stop;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> filter_driver_names(std::string_view listing) {
  constexpr std::string_view kSection = "filter.";
  std::vector<std::string> names;
  std::set<std::string, std::less<>> seen;
  while (!listing.empty()) {
    const std::size_t end = listing.find('\0');
    std::string_view key = listing.substr(0, end);
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    // "filter.<driver>.<variable>": the driver is everything between the first and the last dot
    // (it may hold dots itself, or be empty); a key without a driver names none.
    const std::size_t last = key.rfind('.');
    if (!key.starts_with(kSection) || last == std::string_view::npos || last < kSection.size()) continue;
    std::string_view name = key.substr(kSection.size(), last - kSection.size());
    if (seen.insert(std::string(name)).second) names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> filter_neutralising_env(const std::vector<std::string>& drivers) {
  std::vector<std::string> env;
  std::size_t n = 0;
  for (const std::string& driver : drivers)
    for (auto [variable, value] : kNeutral) {
      env.push_back(fmt::format("GIT_CONFIG_KEY_{}=filter.{}.{}", n, driver, variable));
      env.push_back(fmt::format("GIT_CONFIG_VALUE_{}={}", n, value));
      ++n;
    }
  if (n > 0) env.insert(env.begin(), fmt::format("GIT_CONFIG_COUNT={}", n));
  return env;
}

std::expected<os::Collected, error::IoError> run_git(std::string_view cwd, const std::vector<std::string>& args,
                                                     const RunOptions& options, const os::Waiter& wait) {
  auto command = hermetic_git_command(cwd, args);
  if (!command) return std::unexpected(command.error());

  os::CollectLimits list_limits;
  list_limits.interrupted = options.limits.interrupted;
  auto listed = run(spec_of(with_caller_args(*command, kListFilters), false), list_limits, wait);
  if (!listed) return listed;
  // 0: keys found; 1: none. Anything else (an unreadable configuration, an interrupt) ends here.
  const auto status = listed->exit_code();
  if (listed->interrupted || (status != 0 && status != 1)) return listed;

  std::string keys = std::move(listed->out);
  if (options.submodules) {
    os::VisitedDirs visited;
    if (struct stat st {}; ::stat(command->cwd.c_str(), &st) == 0) visited.enter(st.st_dev, st.st_ino);
    if (auto stop = add_submodule_keys(*command, command->cwd, keys, visited, list_limits, wait)) return std::move(*stop);
  }

  os::SpawnSpec spec = spec_of(*command, options.input_pipe);
  for (std::string& e : filter_neutralising_env(filter_driver_names(keys))) spec.env.push_back(std::move(e));
  return run(spec, options.limits, wait);
}

}  // namespace dorv_core::git
