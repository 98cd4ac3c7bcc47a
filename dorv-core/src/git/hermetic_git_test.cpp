/*
 * Tests the hermetic git command end to end. It covers the PATH search, which skips relative and
 * empty entries, directories and files without an execute bit. It checks the exact arguments and
 * environment a fake git script receives, the not-found error, and a real diff in a temporary
 * repository when git is installed. The run helper spawns a Command with only that command's
 * environment, so what the child records is exactly what hermetic_git_command prepared.
 */
#include "dorv-core/src/git/hermetic_git.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "platform/os/temp_dir.hpp"
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dorv-core/src/testing/env_guard.hpp"

namespace dorv_core::git {
namespace {

namespace fs = std::filesystem;

using os::TempDir;

// Permissions are set after writing, so a file that ends up without write permission can still be
// filled first.
void write_file(const fs::path& p, const std::string& text, fs::perms perms) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
  fs::permissions(p, perms);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a prepared command to completion with stdin from /dev/null and stdout into `out`.
int run(const Command& c, const fs::path& out) {
  // The file actions take stdin from /dev/null and send stdout to `out`, then move into the
  // command's working directory before exec.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, c.cwd.c_str());
  // env_text owns the "name=value" strings; envp points into them, so they must outlive the spawn.
  std::vector<std::string> env_text;
  for (const auto& [k, v] : c.env) env_text.push_back(k + "=" + v);
  // argv[0] is the program path, followed by the arguments and a terminating null.
  std::vector<char*> argv{const_cast<char*>(c.program.c_str())};
  for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, c.program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // A failed start and a child that did not exit normally are both reported as -1.
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::vector<std::string> kDiffArgs{"diff", "--no-color", "--no-ext-diff", "--no-textconv"};

TEST(HermeticGit, ArgumentsAndEnvironmentReachTheChild) {
  TempDir t;
  const fs::path& d = t.path();
  // A directory named git is not a regular file and must be skipped.
  fs::create_directories(d / "a" / "git");  // a directory named git
  // This git has no execute bit and must be skipped too.
  write_file(d / "b" / "git", "#!/bin/sh\nexit 9\n", fs::perms::owner_read | fs::perms::owner_write);
  // The fake git writes each argument on its own line to "args" and turns its NUL-separated
  // environment from /proc into lines in "env".
  std::string script = "#!/bin/sh\n"
                       "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + (d / "args").string() + "'\n"
                       "/usr/bin/tr '\\0' '\\n' < /proc/$$/environ > '" + (d / "env").string() + "'\n";
  write_file(d / "c" / "git", script, fs::perms::owner_all);
  fs::create_directories(d / "rel");
  write_file(d / "rel" / "git", script, fs::perms::owner_all);

  // "rel", the empty entry and "." are relative or empty; a/git is a directory and b/git is not
  // executable. The trailing slash of "c/" gives c/git without a doubled slash.
  std::string path = "rel::.:" + (d / "a").string() + ":" + (d / "b").string() + ":" +
                     (d / "c").string() + "/:/usr/bin";
  testing::EnvGuard env;
  env.set("PATH", path);
  env.set("HOME", "/home/somebody");
  // GIT_DIR and SSH_AUTH_SOCK are set in the parent to show that they do not reach the child.
  env.set("GIT_DIR", "/elsewhere");
  env.set("SSH_AUTH_SOCK", "/tmp/agent");
  std::vector<std::string> args = kDiffArgs;
  args.push_back("two words");
  args.push_back("--output=/x");
  // From inside the directory the relative entry "rel" would name an executable git; it is skipped.
  fs::path before = fs::current_path();
  fs::current_path(d);
  auto cmd = hermetic_git_command(d.string(), args);
  fs::current_path(before);
  ASSERT_TRUE(cmd) << cmd.error().text();
  EXPECT_EQ(cmd->program, (d / "c" / "git").string());
  EXPECT_EQ(cmd->cwd, d.string());
  // 23 = 17 fixed entries + 6 caller arguments.
  EXPECT_EQ(cmd->args.size(), 23u);
  ASSERT_EQ(run(*cmd, d / "out"), 0);

  EXPECT_EQ(read_file(d / "args"),
            "--no-optional-locks\n"
            "-c\ncore.fsmonitor=\n-c\ncore.hooksPath=/dev/null\n-c\ncore.pager=cat\n"
            "-c\ncore.sshCommand=false\n-c\ncore.askpass=\n-c\ncore.editor=false\n"
            "-c\nprotocol.ext.allow=never\n-c\ndiff.external=\n"
            "diff\n--no-color\n--no-ext-diff\n--no-textconv\ntwo words\n--output=/x\n");
  // Order: PATH, then HOME, then the fixed variables in table order; nothing else is inherited.
  EXPECT_EQ(read_file(d / "env"),
            "PATH=" + path + "\nHOME=/home/somebody\nLC_ALL=C\nLANG=C\n"
            "GIT_CONFIG_GLOBAL=/dev/null\nGIT_CONFIG_SYSTEM=/dev/null\nGIT_CONFIG_NOSYSTEM=1\n"
            "GIT_TERMINAL_PROMPT=0\nGIT_PAGER=cat\n");

  // Without HOME the child has none.
  env.unset("HOME");
  auto homeless = hermetic_git_command(d.string(), kDiffArgs);
  ASSERT_TRUE(homeless);
  for (const auto& [k, v] : homeless->env) EXPECT_NE(k, "HOME");
  // 8 = PATH + 7 fixed variables; 21 = 17 fixed arguments + 4 diff arguments.
  EXPECT_EQ(homeless->env.size(), 8u);
  EXPECT_EQ(homeless->args.size(), 21u);
}

TEST(HermeticGit, Search) {
  TempDir t;
  const fs::path& d = t.path();
  // Only the others-execute bit is set, and that still counts as executable.
  write_file(d / "x" / "git", "", fs::perms::owner_read | fs::perms::others_exec);
  fs::create_directories(d / "link");
  fs::create_symlink(d / "x" / "git", d / "link" / "git");
  fs::create_directories(d / "dangling");
  fs::create_symlink(d / "nowhere", d / "dangling" / "git");
  std::string x = (d / "x").string();
  // The link is followed for the check, but the path returned is the link's own path.
  EXPECT_EQ(find_in_absolute_path("git", (d / "link").string()), (d / "link" / "git").string());
  // The dangling link fails stat, so the search moves on to x.
  EXPECT_EQ(find_in_absolute_path("git", (d / "dangling").string() + ":" + x), x + "/git");
  EXPECT_EQ(find_in_absolute_path("git", "/opt/none:" + x + "/"), x + "/git");
  EXPECT_EQ(find_in_absolute_path("git", "x::.:" + std::string("relative")), std::nullopt);
  EXPECT_EQ(find_in_absolute_path("git", ""), std::nullopt);
  // A name with an embedded NUL is rejected even though x/git exists.
  EXPECT_EQ(find_in_absolute_path(std::string_view("g\0t", 3), x), std::nullopt);

  testing::EnvGuard env;
  env.unset("PATH");
  auto missing = hermetic_git_command(d.string(), kDiffArgs);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "git executable not found in an absolute PATH entry");
  EXPECT_EQ(missing.error().kind, error::IoKind::NotFound);
  fs::path before = fs::current_path();
  fs::current_path(d);
  // Inside d, the relative entry "x" would reach the executable x/git, yet the search still fails.
  env.set("PATH", "x::.");
  EXPECT_FALSE(hermetic_git_command(d.string(), kDiffArgs));
  fs::current_path(before);
}

TEST(HermeticGit, RealDiffInATemporaryRepository) {
  // Skipped when no real git is found.
  if (!find_in_absolute_path("git", std::getenv("PATH") ? std::getenv("PATH") : "")) GTEST_SKIP();
  TempDir t;
  const fs::path& d = t.path();
  auto git = [&](std::vector<std::string> args) {
    auto cmd = hermetic_git_command(d.string(), args);
    EXPECT_TRUE(cmd);
    // Output goes beside the temporary directory, so it is never part of the repository's working
    // tree.
    return run(*cmd, d / ".." / (d.filename().string() + ".out"));
  };
  ASSERT_EQ(git({"init", "-q"}), 0);
  write_file(d / "f.txt", "one\ntwo\n", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(git({"add", "f.txt"}), 0);
  // The global config is /dev/null, so the commit's identity has to be given with "-c".
  ASSERT_EQ(git({"-c", "user.name=t", "-c", "user.email=t@example.invalid", "commit", "-q", "-m", "m"}), 0);
  write_file(d / "f.txt", "one\n2\n", fs::perms::owner_read | fs::perms::owner_write);
  write_file(d / "untracked.txt", "new\n", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(git(kDiffArgs), 0);
  fs::path out = d / ".." / (d.filename().string() + ".out");
  std::string diff = read_file(out);
  fs::remove(out);
  EXPECT_NE(diff.find("diff --git a/f.txt b/f.txt\n"), std::string::npos) << diff;
  EXPECT_NE(diff.find("\n-two\n+2\n"), std::string::npos) << diff;
  // Untracked files never appear in git diff.
  EXPECT_EQ(diff.find("untracked"), std::string::npos);
}

}  // namespace
}  // namespace dorv_core::git
