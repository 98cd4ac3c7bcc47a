// Applier selection by DORV_PATCH_APPLIER: always the fuzzy applier, with a warning event for
// any value but "fuzzy".
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "dorv-tools/src/patch/patch_applier.hpp"
#include "dorv-tools/src/patch/warning.hpp"

namespace dorv_tools::patch {
namespace {

// Every warning the sink receives is appended here; each case clears it first, so a case sees only
// what its own select_applier call emitted.
std::vector<Warning> g_seen;
void record(const Warning& w) { g_seen.push_back(w); }

TEST(PatchSelect, EveryValueGivesTheFuzzyApplier) {
  // The previous sink is kept and restored at the end, so the recording sink does not outlive this
  // test.
  WarningSink old = set_warning_sink(&record);
  struct Case {
    const char* value;  // nullptr: unset
    const char* warning;
  } cases[] = {
      {nullptr, nullptr},
      {"fuzzy", nullptr},
      {"FUZZY", "unknown DORV_PATCH_APPLIER; using fuzzy"},
      {"", "unknown DORV_PATCH_APPLIER; using fuzzy"},
      {"strict", "DORV_PATCH_APPLIER=strict is not compiled in; using fuzzy"},
      {"\xff", nullptr},  // not UTF-8: no report
  };
  for (const Case& c : cases) {
    g_seen.clear();
    if (c.value)
      setenv("DORV_PATCH_APPLIER", c.value, 1);
    else
      unsetenv("DORV_PATCH_APPLIER");
    // The variable is read at each call, so the value set just above takes effect here.
    EXPECT_EQ(select_applier()->name(), "fuzzy");
    if (c.warning) {
      ASSERT_EQ(g_seen.size(), 1u) << c.value;
      EXPECT_EQ(g_seen[0].target, "dorv_tools::patch");
      EXPECT_EQ(g_seen[0].message, c.warning);
      ASSERT_EQ(g_seen[0].fields.size(), 1u);
      EXPECT_EQ(g_seen[0].fields[0], (std::pair<std::string, std::string>{"applier", c.value}));
    } else {
      EXPECT_TRUE(g_seen.empty()) << (c.value ? c.value : "(unset)");
    }
  }
  // Unsetting the variable leaves no value behind for later tests in the same process.
  unsetenv("DORV_PATCH_APPLIER");
  set_warning_sink(old);
}

}  // namespace
}  // namespace dorv_tools::patch
