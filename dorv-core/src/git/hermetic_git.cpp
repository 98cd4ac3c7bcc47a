/*
 * Finds git in absolute PATH entries and builds an unstarted Command. Its arguments begin with
 * --no-optional-locks and a "-c" pair for each fixed override. Its environment holds PATH, HOME
 * when set, and a fixed set of locale and git-config variables. with_caller_args relies on that
 * prefix having a known length, so it can swap in the caller's arguments while keeping everything
 * else.
 */
#include "dorv-core/src/git/hermetic_git.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdlib>

namespace dorv_core::git {

namespace {

constexpr std::string_view kProgram = "git";

// Each entry follows its own "-c", in this order. Adding one changes kFixedArgs, the length
// with_caller_args keeps.
constexpr std::string_view kOverrides[] = {
    "core.fsmonitor=",       "core.hooksPath=/dev/null", "core.pager=cat",
    "core.sshCommand=false", "core.askpass=",            "core.editor=false",
    "protocol.ext.allow=never", "diff.external=",
};

constexpr std::pair<const char*, const char*> kFixedEnv[] = {
    {"LC_ALL", "C"},
    {"LANG", "C"},
    {"GIT_CONFIG_GLOBAL", "/dev/null"},
    {"GIT_CONFIG_SYSTEM", "/dev/null"},
    {"GIT_CONFIG_NOSYSTEM", "1"},
    {"GIT_TERMINAL_PROMPT", "0"},
    {"GIT_PAGER", "cat"},
};

// "--no-optional-locks" and the "-c" pairs, ahead of the caller's arguments.
constexpr std::size_t kFixedArgs = 1 + 2 * std::size(kOverrides);

// os_code 0 marks this as the program's own error, not an error number.
error::IoError not_found() {
  return {error::IoKind::NotFound, fmt::format("{} executable not found in an absolute PATH entry", kProgram), 0};
}

bool is_executable_file(const std::string& candidate) {
  // c_str() would end the path at an embedded NUL, so stat would check a different file; such
  // names are rejected.
  if (candidate.find('\0') != std::string::npos) return false;
  struct stat st;
  if (::stat(candidate.c_str(), &st) != 0) return false;
  // Any execute bit, whether owner, group or other, is enough. stat follows links, so a dangling
  // link fails here.
  return S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

}  // namespace

std::optional<std::string> find_in_absolute_path(std::string_view name, std::string_view path) {
  while (true) {
    std::size_t colon = path.find(':');
    std::string_view entry = path.substr(0, colon);
    // Only absolute entries count, so the current directory can never supply git: for
    // "rel::.:/usr/bin" only /usr/bin/git is tried.
    if (!entry.empty() && entry.front() == '/') {
      std::string candidate(entry);
      if (!candidate.ends_with('/')) candidate += '/';
      candidate += name;
      if (is_executable_file(candidate)) return candidate;
    }
    // The last entry has no colon after it, so the search ends once it has been tried.
    if (colon == std::string_view::npos) return std::nullopt;
    path.remove_prefix(colon + 1);
  }
}

std::expected<Command, error::IoError> hermetic_git_command(std::string_view cwd,
                                                            const std::vector<std::string>& args) {
  const char* path = std::getenv("PATH");
  // A missing PATH gives the same not-found error as a PATH with no usable entry.
  if (path == nullptr) return std::unexpected(not_found());
  auto program = find_in_absolute_path(kProgram, path);
  if (!program) return std::unexpected(not_found());

  Command c;
  c.program = std::move(*program);
  // 17 fixed entries (one switch plus eight "-c" pairs) plus the caller's arguments.
  c.args.reserve(1 + 2 * std::size(kOverrides) + args.size());
  c.args.emplace_back("--no-optional-locks");
  for (std::string_view o : kOverrides) {
    c.args.emplace_back("-c");
    c.args.emplace_back(o);
  }
  c.args.insert(c.args.end(), args.begin(), args.end());
  c.cwd = std::string(cwd);
  // PATH is passed on exactly as read; HOME is added only when the parent has it.
  c.env.emplace_back("PATH", path);
  if (const char* home = std::getenv("HOME")) c.env.emplace_back("HOME", home);
  for (auto [name, value] : kFixedEnv) c.env.emplace_back(name, value);
  return c;
}

Command with_caller_args(const Command& command, const std::vector<std::string>& args) {
  // Program, working directory and environment are copied; only the arguments are rebuilt.
  Command c{command.program, {}, command.cwd, command.env};
  c.args.reserve(kFixedArgs + args.size());
  // Requires a command made by hermetic_git_command, whose arguments begin with the kFixedArgs
  // (17) fixed entries.
  c.args.assign(command.args.begin(), command.args.begin() + static_cast<std::ptrdiff_t>(kFixedArgs));
  c.args.insert(c.args.end(), args.begin(), args.end());
  return c;
}

}  // namespace dorv_core::git
