/*
 * Tests run_git's helpers on hand-made listings and run_git itself against a fake git script. The
 * listing tests check how names are taken from NUL-separated `git config -z` output, which
 * submodule format git would use, and the numbered GIT_CONFIG_* entries. The FakeGit tests check
 * the environment of each spawned run: the listing run comes first (file 0) with only
 * protocol.allow=never. The real run comes second (file 1) with overrides derived from the
 * listing. A listing that fails ends the whole call with the listing's own outcome.
 */
#include "dorv-core/src/git/run_git.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dorv-core/src/testing/env_guard.hpp"
#include "platform/os/temp_dir.hpp"

namespace dorv_core::git {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RunGit, FilterDriverNames) {
  using namespace std::string_literals;
  // "a=b" keeps its '='; "filter..smudge" names the empty driver; "x.y" runs from the first dot to
  // the last. "filter.clean" names none, because its last dot belongs to the section. The other
  // section is ignored, and "F" differs from "f" by case.
  const std::string listing = "filter.f.clean\0filter.f.required\0filter.a=b.process\0filter..smudge\0"
                              "filter.x.y.clean\0filter.clean\0other.f.clean\0filter.F.clean"s;
  EXPECT_EQ(filter_driver_names(listing), (std::vector<std::string>{"f", "a=b", "", "x.y", "F"}));
  EXPECT_EQ(filter_driver_names(""), std::vector<std::string>{});
}

TEST(RunGit, ProtocolNames) {
  using namespace std::string_literals;
  // protocol.allow and protocol.version have no name, and protocol.h.other has the wrong variable,
  // so all three are skipped. The second protocol.file.allow is a duplicate.
  const std::string listing = "protocol.file.allow\0protocol.allow\0protocol.version\0protocol.a=b.allow\0"
                              "protocol..allow\0protocol.x.y.allow\0protocol.file.allow\0protocol.h.other\0"
                              "filter.f.allow\0protocol.FILE.allow"s;
  EXPECT_EQ(protocol_names(listing), (std::vector<std::string>{"file", "a=b", "", "x.y", "FILE"}));
  EXPECT_EQ(protocol_names(""), std::vector<std::string>{});
  // The same listing read for filters finds only filter.f.allow, since any variable counts there.
  EXPECT_EQ(filter_driver_names(listing), std::vector<std::string>{"f"});
}

TEST(RunGit, ListingEntriesWithValues) {
  using namespace std::string_literals;
  // Values follow a line feed and are ignored for names; protocol.a.allow with an empty value
  // still counts.
  const std::string listing = "filter.f.clean\ncat x\0protocol.file.allow\nalways\0filter.g.required\0"
                              "diff.submodule\nlog\0protocol.a.allow\n\0"s;
  EXPECT_EQ(filter_driver_names(listing), (std::vector<std::string>{"f", "g"}));
  EXPECT_EQ(protocol_names(listing), (std::vector<std::string>{"file", "a"}));
}

TEST(RunGit, SubmoduleFormat) {
  using namespace std::string_literals;
  EXPECT_EQ(submodule_format(""), std::nullopt);
  EXPECT_EQ(submodule_format("diff.submodule\nlog\0"s), "log");
  EXPECT_EQ(submodule_format("diff.submodule\nlog\0diff.submodule\ndiff\0"s), "diff");
  EXPECT_EQ(submodule_format("diff.submodule\ndiff\0diff.submodule\nlog\0"s), "log");
  // A value git does not know (case counts), or no value, leaves the one before in force.
  EXPECT_EQ(submodule_format("diff.submodule\ndiff\0diff.submodule\nbogus\0diff.submodule\nLog\0"s), "diff");
  // A key with no value and a key with an empty value are both passed over, so log stays.
  EXPECT_EQ(submodule_format("diff.submodule\nlog\0diff.submodule\0diff.submodule\n\0"s), "log");
  // "diff.submodulex" must match exactly, and a log value under another key does not count.
  EXPECT_EQ(submodule_format("diff.submodule\nshort\0filter.f.clean\nlog\0diff.submodulex\nlog\0"s), "short");
}

TEST(RunGit, ConfigOverrideEnvironment) {
  // protocol.allow always comes first, and GIT_CONFIG_COUNT counts key and value pairs, not
  // entries.
  EXPECT_EQ(config_override_env({}, {}, false),
            (std::vector<std::string>{"GIT_CONFIG_COUNT=1", "GIT_CONFIG_KEY_0=protocol.allow", "GIT_CONFIG_VALUE_0=never"}));
  EXPECT_EQ(config_override_env({}, {}, true),
            (std::vector<std::string>{
                "GIT_CONFIG_COUNT=2",
                "GIT_CONFIG_KEY_0=protocol.allow", "GIT_CONFIG_VALUE_0=never",
                "GIT_CONFIG_KEY_1=diff.submodule", "GIT_CONFIG_VALUE_1=short",
            }));
  // 12 = 1 fixed + 1 format + 2 protocols + 2 drivers × 4 filter variables, numbered in that
  // order.
  EXPECT_EQ(config_override_env({"file", "a=b"}, {"f", "a=b"}, true),
            (std::vector<std::string>{
                "GIT_CONFIG_COUNT=12",
                "GIT_CONFIG_KEY_0=protocol.allow", "GIT_CONFIG_VALUE_0=never",
                "GIT_CONFIG_KEY_1=diff.submodule", "GIT_CONFIG_VALUE_1=short",
                "GIT_CONFIG_KEY_2=protocol.file.allow", "GIT_CONFIG_VALUE_2=never",
                "GIT_CONFIG_KEY_3=protocol.a=b.allow", "GIT_CONFIG_VALUE_3=never",
                "GIT_CONFIG_KEY_4=filter.f.clean", "GIT_CONFIG_VALUE_4=",
                "GIT_CONFIG_KEY_5=filter.f.smudge", "GIT_CONFIG_VALUE_5=",
                "GIT_CONFIG_KEY_6=filter.f.process", "GIT_CONFIG_VALUE_6=",
                "GIT_CONFIG_KEY_7=filter.f.required", "GIT_CONFIG_VALUE_7=false",
                "GIT_CONFIG_KEY_8=filter.a=b.clean", "GIT_CONFIG_VALUE_8=",
                "GIT_CONFIG_KEY_9=filter.a=b.smudge", "GIT_CONFIG_VALUE_9=",
                "GIT_CONFIG_KEY_10=filter.a=b.process", "GIT_CONFIG_VALUE_10=",
                "GIT_CONFIG_KEY_11=filter.a=b.required", "GIT_CONFIG_VALUE_11=false",
            }));
}

// A fake git records each run's environment; asked for the filter keys it answers with
// `listing` and `status`.
struct FakeGit {
  os::TempDir dir;
  testing::EnvGuard env;

  void install(const std::string& listing, int status) {
    const fs::path git = dir.path() / "bin" / "git";
    fs::create_directories(git.parent_path());
    // The script counts the files in "runs" to number this run and saves its environment there.
    // ${18} is the first caller argument after the 17 fixed ones, so only the listing run sees
    // "config"; it then prints the listing, whose \0 escapes printf turns into NULs.
    std::ofstream(git) << "#!/bin/sh\n"
                          "n=$(ls '" << (dir.path() / "runs").string() << "' | wc -l)\n"
                          "/usr/bin/tr '\\0' '\\n' < /proc/$$/environ > '" << (dir.path() / "runs").string() << "/'\"$n\"\n"
                          "if [ \"${18}\" = config ]; then printf '" << listing << "'; echo listing-stderr >&2; exit " << status << "; fi\n"
                          "exit 0\n";
    fs::permissions(git, fs::perms::owner_all);
    fs::create_directories(dir.path() / "runs");
    // The fake bin comes first on PATH; /usr/bin and /bin supply ls, wc and tr for the script.
    env.set("PATH", (dir.path() / "bin").string() + ":/usr/bin:/bin");
    env.set("HOME", "/home/somebody");
  }
  std::string run_env(int n) { return read_file(dir.path() / "runs" / std::to_string(n)); }
  // The number of runs recorded so far.
  std::size_t runs() { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path() / "runs"), {})); }
};

// Every run, the listing included, gets the hermetic environment and no transport; the real run
// also gets git's default submodule format.
TEST(RunGit, RepositoryWithoutDriversGetsTheHermeticEnvironmentAndTheFixedOverrides) {
  FakeGit fake;
  // Exit status 1 means the listing found no keys, and the real run still goes ahead.
  fake.install("", 1);
  auto run = run_git(fake.dir.path().string(), {"diff"});
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(run->exit_code(), 0);
  ASSERT_EQ(fake.runs(), 2u);
  // No format is configured, so nullopt differs from "log" and the real run gets
  // diff.submodule=short as its second override.
  EXPECT_EQ(fake.run_env(1), "PATH=" + (fake.dir.path() / "bin").string() +
                                 ":/usr/bin:/bin\nHOME=/home/somebody\nLC_ALL=C\nLANG=C\n"
                                 "GIT_CONFIG_GLOBAL=/dev/null\nGIT_CONFIG_SYSTEM=/dev/null\nGIT_CONFIG_NOSYSTEM=1\n"
                                 "GIT_TERMINAL_PROMPT=0\nGIT_PAGER=cat\nGIT_CONFIG_COUNT=2\n"
                                 "GIT_CONFIG_KEY_0=protocol.allow\nGIT_CONFIG_VALUE_0=never\n"
                                 "GIT_CONFIG_KEY_1=diff.submodule\nGIT_CONFIG_VALUE_1=short\n");
  // The listing run gets only protocol.allow=never, with no submodule format.
  EXPECT_TRUE(fake.run_env(0).ends_with("GIT_PAGER=cat\nGIT_CONFIG_COUNT=1\n"
                                        "GIT_CONFIG_KEY_0=protocol.allow\nGIT_CONFIG_VALUE_0=never\n"))
      << fake.run_env(0);
}

TEST(RunGit, DriversAndProtocolsFoundAreNeutralised) {
  FakeGit fake;
  // The bare protocol.allow names no protocol, and driver f is neutralised once although listed
  // twice: 7 = 1 + 1 + 1 + 4.
  fake.install("filter.f.clean\\0protocol.file.allow\\0filter.f.required\\0protocol.allow\\0", 0);
  auto run = run_git(fake.dir.path().string(), {"diff"});
  ASSERT_TRUE(run);
  ASSERT_EQ(fake.runs(), 2u);
  EXPECT_TRUE(fake.run_env(1).ends_with(
      "GIT_PAGER=cat\nGIT_CONFIG_COUNT=7\n"
      "GIT_CONFIG_KEY_0=protocol.allow\nGIT_CONFIG_VALUE_0=never\n"
      "GIT_CONFIG_KEY_1=diff.submodule\nGIT_CONFIG_VALUE_1=short\n"
      "GIT_CONFIG_KEY_2=protocol.file.allow\nGIT_CONFIG_VALUE_2=never\n"
      "GIT_CONFIG_KEY_3=filter.f.clean\nGIT_CONFIG_VALUE_3=\nGIT_CONFIG_KEY_4=filter.f.smudge\nGIT_CONFIG_VALUE_4=\n"
      "GIT_CONFIG_KEY_5=filter.f.process\nGIT_CONFIG_VALUE_5=\nGIT_CONFIG_KEY_6=filter.f.required\n"
      "GIT_CONFIG_VALUE_6=false\n"))
      << fake.run_env(1);
  EXPECT_TRUE(fake.run_env(0).ends_with("GIT_PAGER=cat\nGIT_CONFIG_COUNT=1\n"
                                        "GIT_CONFIG_KEY_0=protocol.allow\nGIT_CONFIG_VALUE_0=never\n"))
      << fake.run_env(0);
}

// The log format starts no child, so a repository asking for it keeps it.
TEST(RunGit, TheLogSubmoduleFormatIsKept) {
  FakeGit fake;
  // The last known format is log, so no short override is added; protocol.file is set to never
  // even though the repository says always.
  fake.install("diff.submodule\\ndiff\\0protocol.file.allow\\nalways\\0diff.submodule\\nlog\\0", 0);
  auto run = run_git(fake.dir.path().string(), {"diff"});
  ASSERT_TRUE(run);
  ASSERT_EQ(fake.runs(), 2u);
  EXPECT_TRUE(fake.run_env(1).ends_with("GIT_PAGER=cat\nGIT_CONFIG_COUNT=2\n"
                                        "GIT_CONFIG_KEY_0=protocol.allow\nGIT_CONFIG_VALUE_0=never\n"
                                        "GIT_CONFIG_KEY_1=protocol.file.allow\nGIT_CONFIG_VALUE_1=never\n"))
      << fake.run_env(1);
}

TEST(RunGit, AFailedListingIsTheOutcome) {
  FakeGit fake;
  // 128 is neither 0 nor 1, so the listing's outcome is returned unchanged, its stderr included.
  fake.install("", 128);
  auto run = run_git(fake.dir.path().string(), {"diff"});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code(), 128);
  EXPECT_EQ(run->err, "listing-stderr\n");
  EXPECT_EQ(fake.runs(), 1u);  // the real command never started

  // A PATH of relative entries only gives the not-found error with os_code 0.
  fake.env.set("PATH", "bin:.");
  auto none = run_git(fake.dir.path().string(), {"diff"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "git executable not found in an absolute PATH entry");
  EXPECT_EQ(none.error().os_code, 0);
  // With git findable but a missing working directory, the listing's start fails, and its error
  // number ENOENT becomes the error.
  fake.env.set("PATH", (fake.dir.path() / "bin").string());
  auto missing_dir = run_git((fake.dir.path() / "missing").string(), {"diff"});
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error().text(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace dorv_core::git
