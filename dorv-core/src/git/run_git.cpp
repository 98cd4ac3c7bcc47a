#include "dorv-core/src/git/run_git.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <optional>
#include <set>

#include "platform/os/sorted_dir.hpp"

namespace dorv_core::git {

namespace {

// The configuration a run must see before it starts: filter drivers, protocol policies and the
// submodule format, each entry "<key>\n<value>\0" ("<key>\0" for a key without a value).
const std::vector<std::string> kListKeys{"config", "-z", "--get-regexp", "^(filter|protocol)\\.|^diff\\.submodule$"};
// Every index entry of the repository, paths relative to the working directory ("../" included).
const std::vector<std::string> kListIndex{"ls-files", "--stage", "-z", "--", ":/"};
constexpr std::string_view kGitlink = "160000 ";

// Every run, whatever the repository configures: no transport.
constexpr std::pair<std::string_view, std::string_view> kFixed[] = {{"protocol.allow", "never"}};
// A run whose configuration asks for any submodule format but "log": git's default format, so no
// child `git diff` runs in a submodule.
constexpr std::pair<std::string_view, std::string_view> kDefaultSubmoduleFormat{"diff.submodule", "short"};

constexpr std::pair<std::string_view, std::string_view> kNeutral[] = {
    {"clean", ""}, {"smudge", ""}, {"process", ""}, {"required", "false"}};

os::SpawnSpec spec_of(const Command& c, bool input_pipe, const std::vector<std::string>& config_env) {
  os::SpawnSpec s;
  s.program = c.program;
  s.args = c.args;
  s.cwd = c.cwd;
  for (const auto& [name, value] : c.env) s.env.push_back(name + "=" + value);
  s.env.insert(s.env.end(), config_env.begin(), config_env.end());
  s.own_process_group = true;  // an interrupt ends git and whatever it started
  s.input_pipe = input_pipe;
  return s;
}

// The entries of `git config -z --get-regexp` output, each split into its key and, when it has
// one, its value (a key ends at the first line feed; with --name-only there are keys only).
template <typename F>
void for_each_entry(std::string_view listing, F&& f) {
  while (!listing.empty()) {
    const std::size_t end = listing.find('\0');
    std::string_view entry = listing.substr(0, end);
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    const std::size_t nl = entry.find('\n');
    if (nl == std::string_view::npos)
      f(entry, std::optional<std::string_view>{});
    else
      f(entry.substr(0, nl), std::optional<std::string_view>{entry.substr(nl + 1)});
  }
}

// The subsection names of the keys of `section` in such a listing ("<section>.<name>.<variable>":
// the name is everything between the first and the last dot, and may hold dots itself or be
// empty; a key without a name names none), each once, in order of first appearance; with
// `variable`, only keys of that variable count.
std::vector<std::string> subsection_names(std::string_view listing, std::string_view section,
                                          std::optional<std::string_view> variable) {
  std::vector<std::string> names;
  std::set<std::string, std::less<>> seen;
  for_each_entry(listing, [&](std::string_view key, std::optional<std::string_view>) {
    const std::size_t last = key.rfind('.');
    if (!key.starts_with(section) || last == std::string_view::npos || last < section.size()) return;
    if (variable && key.substr(last + 1) != *variable) return;
    std::string_view name = key.substr(section.size(), last - section.size());
    if (seen.insert(std::string(name)).second) names.emplace_back(name);
  });
  return names;
}

std::expected<os::Collected, error::IoError> run(const os::SpawnSpec& spec, const os::CollectLimits& limits,
                                                 const os::Waiter& wait) {
  auto child = os::spawn(spec);
  if (!child) return std::unexpected(error::IoError::from_errno(child.error()));
  return child->run_to_end(limits, wait);
}

// Adds the filter and protocol keys configured for each checked-out submodule beneath `dir`, and
// beneath those, to `keys`. git diff asks every checked-out submodule for its status, and that
// status reads the submodule's own configuration and attributes (and may fetch an object its
// partial clone lacks). Runs that fail add nothing: they decide nothing about the real run.
// Returns an interrupted outcome when a run was interrupted.
std::optional<os::Collected> add_submodule_keys(const Command& command, const std::vector<std::string>& config_env,
                                                const std::string& dir, std::string& keys, os::VisitedDirs& visited,
                                                const os::CollectLimits& limits, const os::Waiter& wait) {
  Command in_dir = with_caller_args(command, kListIndex);
  in_dir.cwd = dir;
  auto index = run(spec_of(in_dir, false, config_env), limits, wait);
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
    Command sub = with_caller_args(command, kListKeys);
    sub.cwd = path;
    auto listed = run(spec_of(sub, false, config_env), limits, wait);
    if (!listed) continue;
    if (listed->interrupted) return std::move(*listed);
    if (listed->exit_code() == 0) keys += listed->out;
    if (auto stop = add_submodule_keys(command, config_env, path, keys, visited, limits, wait)) return stop;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> filter_driver_names(std::string_view listing) {
  return subsection_names(listing, "filter.", std::nullopt);
}

std::vector<std::string> protocol_names(std::string_view listing) {
  return subsection_names(listing, "protocol.", "allow");
}

std::optional<std::string> submodule_format(std::string_view listing) {
  std::optional<std::string> format;
  for_each_entry(listing, [&](std::string_view key, std::optional<std::string_view> value) {
    // As git reads it: a later value it knows replaces the earlier one, any other is passed over.
    if (key == "diff.submodule" && value && (*value == "short" || *value == "log" || *value == "diff"))
      format = std::string(*value);
  });
  return format;
}

std::vector<std::string> config_override_env(const std::vector<std::string>& protocols,
                                             const std::vector<std::string>& drivers, bool default_submodule_format) {
  std::vector<std::string> env{""};
  std::size_t n = 0;
  auto add = [&](std::string_view key, std::string_view value) {
    env.push_back(fmt::format("GIT_CONFIG_KEY_{}={}", n, key));
    env.push_back(fmt::format("GIT_CONFIG_VALUE_{}={}", n, value));
    ++n;
  };
  for (auto [key, value] : kFixed) add(key, value);
  if (default_submodule_format) add(kDefaultSubmoduleFormat.first, kDefaultSubmoduleFormat.second);
  for (const std::string& protocol : protocols) add(fmt::format("protocol.{}.allow", protocol), "never");
  for (const std::string& driver : drivers)
    for (auto [variable, value] : kNeutral) add(fmt::format("filter.{}.{}", driver, variable), value);
  env.front() = fmt::format("GIT_CONFIG_COUNT={}", n);
  return env;
}

std::expected<os::Collected, error::IoError> run_git(std::string_view cwd, const std::vector<std::string>& args,
                                                     const RunOptions& options, const os::Waiter& wait) {
  auto command = hermetic_git_command(cwd, args);
  if (!command) return std::unexpected(command.error());

  // The listings get no submodule format of ours: the top one reports the repository's own.
  const std::vector<std::string> fixed = config_override_env({}, {}, false);
  os::CollectLimits list_limits;
  list_limits.interrupted = options.limits.interrupted;
  auto listed = run(spec_of(with_caller_args(*command, kListKeys), false, fixed), list_limits, wait);
  if (!listed) return listed;
  // 0: keys found; 1: none. Anything else (an unreadable configuration, an interrupt) ends here.
  const auto status = listed->exit_code();
  if (listed->interrupted || (status != 0 && status != 1)) return listed;

  std::string keys = std::move(listed->out);
  // Only this repository's format decides whether its git diff starts a child in a submodule.
  const bool default_submodule_format = submodule_format(keys) != "log";
  if (options.submodules) {
    os::VisitedDirs visited;
    if (struct stat st {}; ::stat(command->cwd.c_str(), &st) == 0) visited.enter(st.st_dev, st.st_ino);
    if (auto stop = add_submodule_keys(*command, fixed, command->cwd, keys, visited, list_limits, wait))
      return std::move(*stop);
  }

  const os::SpawnSpec spec =
      spec_of(*command, options.input_pipe,
              config_override_env(protocol_names(keys), filter_driver_names(keys), default_submodule_format));
  return run(spec, options.limits, wait);
}

}  // namespace dorv_core::git
