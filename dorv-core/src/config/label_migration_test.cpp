// The migration driver's paths that need a failing or racing file system: a failed re-read, a
// file changed between the two reads, a failed replacement and a replacement whose directory
// flush failed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "dorv-core/src/config/label_migration.hpp"
#include "platform/os/fault_file_system.hpp"
#include "platform/os/open_cloexec.hpp"
#include "platform/os/temp_dir.hpp"

namespace dorv_core::config {
namespace {

namespace fs = std::filesystem;
using Call = os::FileSystem::Call;

constexpr char kOld[] = "[tenacity]\ndefault = \"relaxed\"\n";
constexpr char kNew[] = "[initiative]\ndefault = \"patient\"\n";
constexpr char kNote[] = "tenacity.default 'relaxed' -> initiative.default 'patient'";

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void put(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

struct Outcome {
  std::expected<std::string, os::IoError> text;
  std::vector<ConfigWarning> notices;
};

Outcome migrate(os::FileSystem& files, const std::string& path) {
  Outcome run{std::string(), {}};
  run.text = migrate_config_text(path, fs::path(path).parent_path().string(), [&](ConfigWarning w) { run.notices.push_back(std::move(w)); }, files);
  return run;
}

// Whether a call's path names the configuration file (reached through the held directory).
bool names_file(const std::string& p) { return p.ends_with("/config.toml"); }

// The overall numbers of the calls that open `path`, in a migration that runs undisturbed.
std::vector<std::uint64_t> opens_of(const std::string& root, const std::string& path) {
  put(path, kOld);
  os::FaultFileSystem files(root);
  (void)migrate(files, path);
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < files.log().size(); ++i)
    if (files.log()[i].first == Call::Open && names_file(files.log()[i].second)) out.push_back(i + 1);
  put(path, kOld);
  return out;
}

TEST(LabelMigration, RaceAndFailurePaths) {
  os::TempDir d("dorv-migrate");
  const std::string root = fs::canonical(d.path()).string();
  const std::string path = root + "/config.toml";
  const auto opens = opens_of(root, path);
  ASSERT_EQ(opens.size(), 2u);  // the read and the re-read

  {  // the re-read fails
    // The second open of the configuration file fails: found by its position among the opens.
    std::uint64_t position = 0;
    {
      os::FaultFileSystem dry(root);
      (void)migrate(dry, path);
      put(path, kOld);
      std::uint64_t seen = 0;
      for (const auto& [call, p] : dry.log()) {
        if (call != Call::Open) continue;
        ++seen;
        if (names_file(p)) position = seen;
      }
    }
    os::FaultFileSystem files(root);
    files.fail(Call::Open, position, EIO);
    Outcome run = migrate(files, path);
    ASSERT_TRUE(run.text.has_value());
    EXPECT_EQ(*run.text, kNew);
    ASSERT_EQ(run.notices.size(), 1u);
    EXPECT_EQ(run.notices[0].level, 2);
    EXPECT_EQ(run.notices[0].text,
              fmt::format("dorv: warning: cannot re-read config {} before migration: Input/output error (os error 5); loading "
                          "translated original text ({}), the file is unchanged",
                          path, kNote));
    EXPECT_EQ(slurp(path), kOld);
  }
  {  // another writer changes the file between the reads
    os::FaultFileSystem files(root);
    files.before_each_call([&](std::uint64_t n, Call) {
      if (n == opens[1]) put(path, "[tenacity]\ndefault = \"standard\"\nx = 1\n");
    });
    Outcome run = migrate(files, path);
    ASSERT_TRUE(run.text.has_value());
    EXPECT_EQ(*run.text, "[tenacity]\nx = 1\n\n[initiative]\ndefault = \"measured\"\n");
    ASSERT_EQ(run.notices.size(), 1u);
    EXPECT_EQ(run.notices[0].text,
              fmt::format("dorv: warning: config {} changed during migration; loading latest text in memory (tenacity.default "
                          "'standard' -> initiative.default 'measured'), the file is unchanged",
                          path));
    EXPECT_EQ(slurp(path), "[tenacity]\ndefault = \"standard\"\nx = 1\n");
    put(path, kOld);
  }
  {  // the latest text needs no migration
    os::FaultFileSystem files(root);
    files.before_each_call([&](std::uint64_t n, Call) {
      if (n == opens[1]) put(path, "x = 2\n");
    });
    Outcome run = migrate(files, path);
    EXPECT_EQ(run.text.value(), "x = 2\n");
    EXPECT_EQ(run.notices.at(0).text,
              fmt::format("dorv: warning: config {} changed during migration; loading latest text in memory, the file is unchanged", path));
    put(path, kOld);
  }
  {  // the rename fails
    os::FaultFileSystem files(root);
    files.fail(Call::Rename, 1, EXDEV);
    Outcome run = migrate(files, path);
    EXPECT_EQ(run.text.value(), kNew);
    EXPECT_EQ(run.notices.at(0).text,
              fmt::format("dorv: warning: config {} uses old psyche labels ({}); loading translated original text, but migration write "
                          "did not complete: could not replace {}: Invalid cross-device link (os error 18): Invalid cross-device link (os "
                          "error 18)",
                          path, kNote, path));
    EXPECT_EQ(slurp(path), kOld);
  }
  {  // the directory flush after the rename fails: replaced, but reported
    os::FaultFileSystem files(root);
    std::uint64_t dir_sync = 0;
    {
      os::FaultFileSystem dry(root);
      (void)migrate(dry, path);
      put(path, kOld);
      std::uint64_t syncs = 0;
      bool renamed = false;
      for (const auto& [call, p] : dry.log()) {
        if (call == Call::Rename) renamed = true;
        if (call == Call::Sync) {
          ++syncs;
          if (renamed && !dir_sync) dir_sync = syncs;
        }
      }
    }
    ASSERT_GT(dir_sync, 0u);
    files.fail(Call::Sync, dir_sync, EIO);
    Outcome run = migrate(files, path);
    EXPECT_EQ(run.text.value(), kNew);
    EXPECT_EQ(run.notices.at(0).text,
              fmt::format("dorv: warning: config {} uses old psyche labels ({}); loading translated original text, but migration write "
                          "did not complete: replaced {}, but could not durably sync its parent directory: Input/output error (os error "
                          "5): Input/output error (os error 5)",
                          path, kNote, path));
    EXPECT_EQ(slurp(path), kNew);
  }
  EXPECT_FALSE(fs::exists(path + ".lock"));
}

// The replacement gives the new file the mode of the file it judged. A link swapped in for the
// name after the file was read is not replaced: the name then names another file than the judged
// one, so the migration is kept in memory, and the link and the file it names are left as they are.
TEST(LabelMigration, TheNewFileTakesTheJudgedModeAndALinkSwappedInIsLeftAlone) {
  os::TempDir d("dorv-migrate");
  const std::string root = fs::canonical(d.path()).string();
  fs::create_directory(root + "/conf");
  const std::string path = root + "/conf/config.toml";
  const std::string outside = root + "/outside.toml";
  put(outside, "x = 1\n");
  fs::permissions(outside, fs::perms(0751));
  struct Case {
    const char* what;
    bool swap;
  };
  const mode_t mask = ::umask(022);
  for (const Case& c : {Case{"the file itself", false}, Case{"a link swapped in", true}}) {
    put(path, kOld);
    fs::permissions(path, fs::perms(0640));
    // The first call after the replacement's temporary was created.
    std::uint64_t after_temporary = 0;
    {
      os::FaultFileSystem dry(root);
      (void)migrate(dry, path);
      put(path, kOld);
      fs::permissions(path, fs::perms(0640));
      for (std::size_t i = 0; i < dry.log().size() && !after_temporary; ++i) {
        const auto& [call, p] = dry.log()[i];
        if (call == Call::Open && p.find("/.config.toml.") != std::string::npos) after_temporary = i + 2;
      }
    }
    ASSERT_GT(after_temporary, 0u) << c.what;
    os::FaultFileSystem files(root);
    files.before_each_call([&](std::uint64_t n, Call) {
      if (c.swap && n == after_temporary) {
        fs::remove(path);
        fs::create_symlink(outside, path);
      }
    });
    Outcome run = migrate(files, path);
    EXPECT_EQ(run.text.value(), kNew) << c.what;
    ASSERT_EQ(run.notices.size(), 1u) << c.what;
    EXPECT_EQ(run.notices[0].level, c.swap ? 2 : 1) << c.what;
    if (c.swap) {
      EXPECT_EQ(fs::read_symlink(path), outside) << c.what;
    } else {
      EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::regular) << c.what;
      EXPECT_EQ(slurp(path), kNew) << c.what;
      EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640)) << c.what;
    }
    EXPECT_EQ(fs::status(outside).permissions(), fs::perms(0751)) << c.what;
    EXPECT_EQ(slurp(outside), "x = 1\n") << c.what;
    fs::remove(path);
  }
  ::umask(mask);
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A file saved over the judged one (an editor's save, another process's rename) at any point from
// the replacement's temporary to the replacement itself is never overwritten: it keeps its text
// and its mode, the migration is kept in memory, and no temporary is left; for a file read by its
// path and for a file the caller judged alike.
TEST(LabelMigration, AFileSavedOverTheNameBeforeTheReplacementIsLeftAsItIs) {
  os::TempDir d("dorv-migrate");
  const std::string root = fs::canonical(d.path()).string();
  const std::string path = root + "/config.toml";
  const std::string saved = root + "/saved.toml";
  constexpr char kSaved[] = "[tenacity]\ndefault = \"insistent\"\n# saved by an editor\n";
  for (const bool judged : {false, true}) {
    auto run = [&](os::FaultFileSystem& files) {
      if (!judged) return migrate(files, path);
      auto fd = os::open_cloexec(path, O_RDONLY | O_NONBLOCK);
      EXPECT_TRUE(fd.has_value());
      Outcome out{std::string(), {}};
      out.text = migrate_judged_config_text(path, fd ? fd->get() : -1, root, [&](ConfigWarning w) { out.notices.push_back(std::move(w)); },
                                            files);
      return out;
    };
    auto reset = [&] {
      put(path, kOld);
      fs::permissions(path, fs::perms(0640));
    };
    // The calls from the opening of the replacement's temporary to the first rename, in a
    // migration that runs undisturbed.
    std::vector<std::uint64_t> window;
    {
      reset();
      os::FaultFileSystem dry(root);
      (void)run(dry);
      for (std::size_t i = 0; i < dry.log().size(); ++i) {
        const auto& [call, p] = dry.log()[i];
        if (window.empty() && !(call == Call::Open && p.find("/.config.toml.") != std::string::npos)) continue;
        window.push_back(i + 1);
        if (call == Call::Rename) break;
      }
    }
    ASSERT_GE(window.size(), 4u) << judged;  // the temporary's open, write, flush and the rename
    for (const std::uint64_t at : window) {
      reset();
      put(saved, kSaved);
      fs::permissions(saved, fs::perms(0666));
      os::FaultFileSystem files(root);
      files.before_each_call([&](std::uint64_t n, Call) {
        if (n == at) fs::rename(saved, path);
      });
      Outcome out = run(files);
      EXPECT_EQ(out.text.value(), kNew) << judged << " " << at;
      ASSERT_EQ(out.notices.size(), 1u) << judged << " " << at;
      EXPECT_EQ(out.notices[0].level, 2) << judged << " " << at;
      EXPECT_EQ(out.notices[0].text, fmt::format("dorv: warning: config {} uses old psyche labels ({}); loading translated original "
                                                 "text in memory, the file is unchanged",
                                                 path, kNote))
          << judged << " " << at;
      EXPECT_EQ(slurp(path), kSaved) << judged << " " << at;
      EXPECT_EQ(fs::status(path).permissions(), fs::perms(0666)) << judged << " " << at;
      EXPECT_EQ(names_in(root), std::vector<std::string>{"config.toml"}) << judged << " " << at;
    }
  }
}

// Where the file system offers no exchange of two names, the migration is kept in memory and the
// file is left as it was.
TEST(LabelMigration, WithoutAnExchangeTheMigrationIsKeptInMemory) {
  os::TempDir d("dorv-migrate");
  const std::string root = fs::canonical(d.path()).string();
  const std::string path = root + "/config.toml";
  put(path, kOld);
  fs::permissions(path, fs::perms(0640));
  os::FaultFileSystem files(root);
  files.refuse_exchange();
  Outcome run = migrate(files, path);
  EXPECT_EQ(run.text.value(), kNew);
  ASSERT_EQ(run.notices.size(), 1u);
  EXPECT_EQ(run.notices[0].level, 2);
  EXPECT_EQ(run.notices[0].text, fmt::format("dorv: warning: config {} uses old psyche labels ({}); loading translated original "
                                             "text in memory, the file is unchanged",
                                             path, kNote));
  EXPECT_EQ(slurp(path), kOld);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));
  EXPECT_EQ(names_in(root), std::vector<std::string>{"config.toml"});
}

// A file saved over the name just before the exchange is put back by a second exchange; when the
// name changed once more in between, what the second exchange brought back is not the new file
// and stays, under the temporary name: the judged file (renamed back over the name) as any other.
TEST(LabelMigration, WhatTheUndoBringsBackStaysUnlessItIsTheNewFile) {
  os::TempDir d("dorv-migrate");
  const std::string root = fs::canonical(d.path()).string();
  const std::string path = root + "/config.toml";
  constexpr char kSaved[] = "x = \"saved\"\n";
  constexpr char kThird[] = "x = \"third\"\n";
  for (const bool judged_back : {true, false}) {
    for (const auto& e : fs::directory_iterator(root)) fs::remove(e.path());
    put(path, kOld);
    put(root + "/saved.toml", kSaved);
    put(root + "/third.toml", kThird);
    std::uint64_t renames = 0;
    os::FaultFileSystem files(root);
    files.before_each_call([&](std::uint64_t, Call call) {
      if (call != Call::Rename || !files.log().back().second.ends_with("/config.toml")) return;
      if (++renames == 1) {  // the exchange: another file is saved over the judged one
        fs::rename(path, root + "/judged.toml");
        fs::rename(root + "/saved.toml", path);
      } else if (renames == 2) {  // the undo: the name changes once more
        fs::rename(path, root + "/moved.toml");
        fs::rename(root + (judged_back ? "/judged.toml" : "/third.toml"), path);
      }
    });
    Outcome run = migrate(files, path);
    EXPECT_EQ(run.text.value(), kNew) << judged_back;
    EXPECT_EQ(run.notices.at(0).level, 2) << judged_back;
    EXPECT_EQ(renames, 2u) << judged_back;
    EXPECT_EQ(slurp(path), kSaved) << judged_back;
    EXPECT_EQ(slurp(root + "/moved.toml"), kNew) << judged_back;
    std::vector<std::string> left;
    for (const std::string& n : names_in(root))
      if (n.starts_with(".config.toml.")) left.push_back(slurp(root + "/" + n));
    EXPECT_EQ(left, std::vector<std::string>{judged_back ? kOld : kThird}) << judged_back;
  }
}

// A file the caller judged is read through its descriptor only, and rewritten only while its name
// names it: a file renamed over the name, before the migration or between its last read and the
// replacement, is neither read nor written.
TEST(LabelMigration, AJudgedFileIsReadThroughItsDescriptor) {
  os::TempDir d("dorv-migrate");
  const std::string root = fs::canonical(d.path()).string();
  const std::string path = root + "/config.toml";
  const std::string planted = root + "/planted.toml";
  constexpr char kPlanted[] = "[tenacity]\ndefault = \"insistent\"\n";
  auto judged_migration = [&](os::FaultFileSystem& files) {
    auto fd = os::open_cloexec(path, O_RDONLY | O_NONBLOCK);
    EXPECT_TRUE(fd.has_value());
    Outcome run{std::string(), {}};
    run.text = migrate_judged_config_text(path, fd ? fd->get() : -1, root, [&](ConfigWarning w) { run.notices.push_back(std::move(w)); },
                                          files);
    return run;
  };
  {  // left alone: rewritten in place, as any file of the directory
    put(path, kOld);
    os::FaultFileSystem files(root);
    Outcome run = judged_migration(files);
    EXPECT_EQ(run.text.value(), kNew);
    ASSERT_EQ(run.notices.size(), 1u);
    EXPECT_EQ(run.notices[0].level, 1);
    EXPECT_EQ(run.notices[0].text, fmt::format("dorv: migrated config {}: {}; loaded translated original text", path, kNote));
    EXPECT_EQ(slurp(path), kNew);
  }
  // The first status taken after the file's last read, in a migration that runs undisturbed: the
  // check of the name just before the replacement.
  std::uint64_t after_reads = 0;
  {
    put(path, kOld);
    os::FaultFileSystem dry(root);
    (void)judged_migration(dry);
    std::uint64_t last_read = 0;
    for (std::size_t i = 0; i < dry.log().size(); ++i)
      if (dry.log()[i].first == Call::Read && names_file(dry.log()[i].second)) last_read = i + 1;
    for (std::size_t i = last_read; i < dry.log().size() && !after_reads; ++i)
      if (dry.log()[i].first == Call::Stat) after_reads = i + 1;
  }
  ASSERT_GT(after_reads, 0u);
  for (const std::uint64_t at : {std::uint64_t(1), after_reads}) {
    put(path, kOld);
    put(planted, kPlanted);
    os::FaultFileSystem files(root);
    files.before_each_call([&](std::uint64_t n, Call) {
      if (n == at) fs::rename(planted, path);
    });
    Outcome run = judged_migration(files);
    EXPECT_EQ(run.text.value(), kNew) << at;
    ASSERT_EQ(run.notices.size(), 1u) << at;
    EXPECT_EQ(run.notices[0].level, 2) << at;
    EXPECT_EQ(run.notices[0].text, fmt::format("dorv: warning: config {} uses old psyche labels ({}); loading translated original "
                                               "text in memory, the file is unchanged",
                                               path, kNote))
        << at;
    EXPECT_EQ(slurp(path), kPlanted) << at;
  }
  EXPECT_FALSE(fs::exists(path + ".lock"));
}

// A power loss right after a migration keeps the new text and no lock file: the replacement and
// the lock's removal are flushed through the held directory.
TEST(LabelMigration, APowerLossAfterTheMigrationKeepsTheNewText) {
  os::TempDir d("dorv-migrate");
  const std::string root = fs::canonical(d.path()).string();
  const std::string path = root + "/config.toml";
  put(path, kOld);
  os::FaultFileSystem files(root);
  Outcome run = migrate(files, path);
  EXPECT_EQ(run.text.value(), kNew);
  ASSERT_TRUE(files.power_loss());
  EXPECT_EQ(slurp(path), kNew);
  EXPECT_FALSE(fs::exists(path + ".lock"));
}

}  // namespace
}  // namespace dorv_core::config
