/*
 * Tests the prompt builder's budget warning and the display text of every CoderError kind. The cap
 * test installs a recording sink and builds prompts three times from a temporary workspace with
 * different file sizes. It then restores the previous sink. The error test compares each variant's
 * display text against its expected string.
 */
#include "dorv-coder/src/prompt/build_prompt.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "dorv-coder/src/prompt/diagnostics.hpp"
#include "platform/os/temp_dir.hpp"

namespace dorv_coder {
namespace {

// Each event becomes one string of target, message and name=value fields joined by bars, so a test
// can compare whole events at once.
std::vector<std::string> g_events;

void record(const WarningEvent& e) {
  std::string line = std::string(e.target) + "|" + std::string(e.message);
  for (const auto& [name, value] : e.fields) line += "|" + std::string(name) + "=" + std::to_string(value);
  g_events.push_back(line);
}

// Binary mode writes the bytes exactly, so each file's size on disk matches its string length.
void write(const std::filesystem::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }

// The budget's stop is visible only as a warning event.
TEST(BuildPrompt, CapReachedIsOneWarningEvent) {
  g_events.clear();
  // The previous sink is kept so it can be put back at the end of the test.
  WarningSink previous = set_warning_sink(&record);
  os::TempDir dir;
  // Two 20000-byte files cannot both fit the 32000 cap, so only a.rs is injected and c.rs is never
  // reached.
  write(dir.path() / "a.rs", std::string(20000, 'a'));
  write(dir.path() / "b.rs", std::string(20000, 'b'));
  write(dir.path() / "c.rs", "c");
  auto p = build_prompt(dir.path().string(), "");
  ASSERT_TRUE(p.has_value()) << p.error().display();
  EXPECT_EQ(p->included_files, std::vector<std::string>{"a.rs"});
  EXPECT_EQ(g_events, (std::vector<std::string>{
                          "dorv_coder::prompt|dorv-coder context cap reached; dropping remaining "
                          "files|included=1|total=3|cap=32000"}));

  g_events.clear();
  // A first file that alone exceeds the cap stops the build before any file is included, still
  // with exactly one event.
  write(dir.path() / "a.rs", std::string(40000, 'a'));
  p = build_prompt(dir.path().string(), "");
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->included_files.empty());
  EXPECT_EQ(g_events.size(), 1u);
  EXPECT_NE(g_events[0].find("|included=0|total=3|"), std::string::npos);

  g_events.clear();
  // With a small a.rs, all three files fit within the cap, so no event is raised.
  write(dir.path() / "a.rs", "small");
  p = build_prompt(dir.path().string(), "");
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(g_events.empty());
  set_warning_sink(previous);
}

TEST(CoderErrorText, EveryVariant) {
  using K = CoderError::Kind;
  const std::pair<CoderError, std::string> cases[] = {
      {{K::Workspace, "w"}, "workspace error: w"},
      {{K::PromptTooLarge, "", "", 40000, 32000}, "prompt too large: 40000 chars > cap 32000"},
      {{K::EmissionMalformed, "m"}, "emission malformed: m"},
      {{K::FileWrite, "f"}, "file write failed: f"},
      {{K::EmptyEmission, "a.rs"}, "file write failed: empty emission for 'a.rs'"},
      {{K::LooksLikeDiff, "a.rs"}, "file write failed: emission for 'a.rs' looks like a diff, not a whole file"},
      {{K::LeakedFileMarker, "a.rs"},
       "file write failed: emission for 'a.rs' still begins with a leaked FILE: marker"},
      {{K::Inference, "i"}, "inference: i"},
      {{K::CapabilityDenied, "x", "coder"}, "capability denied: coder does not permit 'x'"},
      {{K::Io, "Permission denied (os error 13)"}, "io: Permission denied (os error 13)"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text);
}

}  // namespace
}  // namespace dorv_coder
