// The judged replacement against other processes' renames: made between the calls of the
// replacement, through the file-system seam, and judged by what every name of the directory holds
// afterwards.
#include "platform/os/replace_judged.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "platform/os/fault_file_system.hpp"
#include "platform/os/open_cloexec.hpp"
#include "platform/os/temp_dir.hpp"

namespace os {
namespace {

namespace fs = std::filesystem;
using Call = FileSystem::Call;

constexpr char kName[] = "config.toml";
constexpr char kTemp[] = ".config.toml.1-2-3.tmp";

void put(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Every name of the directory with the text of the file it names.
std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = slurp(e.path());
  return out;
}

FileIdentity identity(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return FileIdentity::of(st);
}

// What another process does just before one of the replacement's renames.
using Move = std::function<void(const fs::path& dir)>;

void untouched(const fs::path&) {}
// An editor saves over the name: the judged file is moved aside, another takes its name.
void save_over(const fs::path& d) {
  fs::rename(d / kName, d / "judged.aside");
  fs::rename(d / "saved", d / kName);
}
void remove_name(const fs::path& d) { fs::rename(d / kName, d / "judged.aside"); }
// The name's file (the new one, just exchanged in) is moved away and the judged file comes back.
void judged_back(const fs::path& d) {
  fs::rename(d / kName, d / "moved");
  fs::rename(d / "judged.aside", d / kName);
}
void third_in(const fs::path& d) {
  fs::rename(d / kName, d / "moved");
  fs::rename(d / "third", d / kName);
}
void name_gone(const fs::path& d) { fs::rename(d / kName, d / "moved"); }
void over_temp(const fs::path& d) { fs::rename(d / "third", d / kTemp); }

struct Case {
  const char* what;
  Move before_exchange;
  Move before_undo;
  bool refuse_exchange;
  int exchange_error;  // the exchange fails with this error number (0: it does not)
  std::expected<JudgedReplace, int> outcome;
  std::map<std::string, std::string> after;  // every name of the directory and its text
};

// Only the new file is ever discarded, and the judged file only when the replacement was made:
// whatever another process's renames left under the temporary name stays there, the judged file
// above all (brought back under the name between the exchange and its undo, the undo puts it
// under the temporary name).
TEST(ReplaceJudged, OnlyTheNewFileIsDiscardedWhateverTheNameHeld) {
  const Case cases[] = {
      {"undisturbed", untouched, untouched, false, 0, JudgedReplace::Replaced,
       {{kName, "new"}, {"saved", "saved"}, {"third", "third"}}},
      {"another file saved over the name", save_over, untouched, false, 0, JudgedReplace::NameMoved,
       {{kName, "saved"}, {"judged.aside", "judged"}, {"third", "third"}}},
      {"the name removed", remove_name, untouched, false, 0, JudgedReplace::NameMoved,
       {{"judged.aside", "judged"}, {"saved", "saved"}, {"third", "third"}}},
      {"the judged file back under the name before the undo", save_over, judged_back, false, 0, JudgedReplace::NameMoved,
       {{kName, "saved"}, {kTemp, "judged"}, {"moved", "new"}, {"third", "third"}}},
      {"a third file under the name before the undo", save_over, third_in, false, 0, JudgedReplace::NameMoved,
       {{kName, "saved"}, {kTemp, "third"}, {"moved", "new"}, {"judged.aside", "judged"}}},
      {"the name gone before the undo", save_over, name_gone, false, 0, std::unexpected(ENOENT),
       {{kTemp, "saved"}, {"moved", "new"}, {"judged.aside", "judged"}, {"third", "third"}}},
      {"no exchange offered", untouched, untouched, true, 0, JudgedReplace::Unsupported,
       {{kName, "judged"}, {"saved", "saved"}, {"third", "third"}}},
      {"the exchange fails", untouched, untouched, false, EIO, std::unexpected(EIO),
       {{kName, "judged"}, {"saved", "saved"}, {"third", "third"}}},
      {"another file over the temporary before a refused exchange", over_temp, untouched, true, 0, JudgedReplace::Unsupported,
       {{kName, "judged"}, {kTemp, "third"}, {"saved", "saved"}}},
  };
  for (const Case& c : cases) {
    TempDir t("dorv-judged");
    const fs::path d = t.path();
    put(d / kName, "judged");
    put(d / kTemp, "new");
    put(d / "saved", "saved");
    put(d / "third", "third");
    const FileIdentity judged = identity(d / kName), fresh = identity(d / kTemp);
    auto dir = open_cloexec(d.string(), O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(dir.has_value()) << c.what;

    FaultFileSystem files(d.string());
    if (c.refuse_exchange) files.refuse_exchange();
    if (c.exchange_error) files.fail(Call::Rename, 1, c.exchange_error);
    std::uint64_t renames = 0;
    files.before_each_call([&](std::uint64_t, Call call) {
      if (call != Call::Rename) return;
      ++renames;
      if (renames == 1) c.before_exchange(d);
      if (renames == 2) c.before_undo(d);
    });
    auto got = replace_judged_at(files, dir->get(), kTemp, kName, fresh, judged);
    if (c.outcome) {
      ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error().text();
      EXPECT_EQ(*got, *c.outcome) << c.what;
    } else {
      ASSERT_FALSE(got.has_value()) << c.what;
      EXPECT_EQ(got.error().code, c.outcome.error()) << c.what;
    }
    EXPECT_EQ(contents(d), c.after) << c.what;
  }
}

}  // namespace
}  // namespace os
